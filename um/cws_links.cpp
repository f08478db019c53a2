#include "um/cws_links.h"

#include "um/database.h"

namespace um::intl {

db::CategorySetRef CWSLinks::CWSIInputIterator::Current() const
{
    // The loader has checked that every link it reads names a record of the file.
    return links_->database->recordTable[LittleEndian16(position_)];
}

}  // namespace um::intl
