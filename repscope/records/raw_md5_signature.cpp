/*
 * Supplies the digest decoder's check, which returns 0 without reading its argument.
 */
#include "records/raw_md5_signature.h"

int hvn_raw_check_accept(const void*)
{
    return 0;
}
