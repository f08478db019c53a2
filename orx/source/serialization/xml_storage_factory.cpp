/*
 * Opens XML storages over a text, a file or a stream, and creates new ones on a stream. Each entry
 * point checks its pointers, loads the document or, where allowed, starts a new one for an empty
 * source, and wraps it in a root XmlStorage. It then attaches the target, if there is one, and
 * hands the root out. The helpers report failure by throwing, a holder releases the unfinished
 * root on the way, and CallGuarded around each body turns the exception into a result.
 */
#include "xml_storage_factory.h"

#include <memory>
#include <string>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/file_io.h"
#include "orx/iio.h"
#include "xml_document.h"
#include "xml_storage.h"
#include "xml_text.h"

namespace orx {

namespace {

// The shared helpers receive one of these from their caller, so the exception tells which entry
// point and which check failed.
constexpr std::int32_t kTextNoElementLine = 129;
constexpr std::int32_t kText16NoElementLine = 147;
constexpr std::int32_t kText16EmptyLine = 151;
constexpr std::int32_t kStreamSizeLine = 166;
constexpr std::int32_t kStreamNoElementLine = 171;
constexpr std::int32_t kStreamEmptyLine = 175;
constexpr std::int32_t kExistingNoElementLine = 202;
constexpr std::int32_t kFileOpenLine = 219;
constexpr std::int32_t kFileSizeLine = 220;
constexpr std::int32_t kFileNoElementLine = 226;
constexpr std::int32_t kFileEmptyLine = 230;

constexpr std::uint32_t kReadAccess = 0x10001;
// Names the root element when the source is empty or the caller of CreateOnIO gives no name.
constexpr const char kDefaultRootName[] = "root";

template <class Counted>
struct ReleaseObject {
    // The objects are reference counted, so a holder gives back its one reference instead of
    // deleting.
    void operator()(Counted* object) const { object->Release(); }
};

using RootHolder = std::unique_ptr<XmlStorage::Made, ReleaseObject<XmlStorage::Made>>;
using FileHolder = std::unique_ptr<detail::FileIO, ReleaseObject<detail::FileIO>>;

// A root over a loaded document, which must have an element.
RootHolder LoadedRoot(IServiceLocator* locator, std::unique_ptr<TiXmlDocument> document,
                      std::int32_t no_element_line)
{
    RootHolder root(XmlStorage::CreateRoot(locator, std::move(document)));
    // A document with nothing but a comment has no element to bind to. The root released by this
    // throw is still read-only and has no target, so nothing is written.
    if (!root->HasElement())
        throw InvalidResultException(xml::kSource, no_element_line, eMediaError);
    return root;
}

// A writable root over a new document: changed from the start, so that even a storage that is
// released without a commit leaves its document behind.
RootHolder NewRoot(IServiceLocator* locator, const char* root_name)
{
    RootHolder root(XmlStorage::CreateRoot(locator, xml::NewDocument(xml::MapName(root_name))));
    root->SetReadOnly(false);
    root->MarkChanged();
    return root;
}

// The source is empty: a read-only storage has nothing to show, a writable one starts anew.
RootHolder EmptySourceRoot(IServiceLocator* locator, bool read_only, std::int32_t empty_line)
{
    // The same empty source is thus an error or a fresh document, depending only on the caller's
    // flag.
    if (read_only)
        throw InvalidResultException(xml::kSource, empty_line, eUnspecifiedError);
    return NewRoot(locator, kDefaultRootName);
}

// The caller's flag and target are set last: from then on nothing fails, so a half-made
// storage never writes to the target when it is released.
result_t HandOut(RootHolder root, bool read_only, IStorage** out)
{
    // A loaded root has been read-only up to here. The holder's reference then passes to the
    // caller without another AddRef.
    root->SetReadOnly(read_only);
    *out = static_cast<IStorage*>(root.release());
    return sOk;
}

std::uint64_t StreamSize(IIO& stream, std::int32_t line)
{
    std::uint64_t size = 0;
    const result_t result = stream.GetSize(&size);
    // A failing size must not be taken for 0, which would start a new document over existing
    // content.
    if (Failed(result))
        throw CheckResultFailedException(xml::kSource, line, result);
    return size;
}

// Unlike OpenFromIO, an empty stream is an error here even for a writable storage, because
// LoadStream refuses a size of 0.
RootHolder OpenExisting(IServiceLocator* locator, IAllocator& allocator, IIO& stream,
                        XmlParseErrorInfo* info)
{
    RootHolder root =
        LoadedRoot(locator, xml::LoadStream(stream, allocator, info), kExistingNoElementLine);
    root->SetTargetStream(&stream);
    return root;
}

}  // namespace

result_t XmlStorageFactory::OpenFromText(const char* text, IStorage** out)
{
    return CallGuarded([&] {
        if (!text || !out)
            return eInvalidArg;
        RootHolder root =
            LoadedRoot(GetServiceLocator(), xml::Parse(text, nullptr), kTextNoElementLine);
        // The storage has no target and the caller's text is constant, so it is handed out
        // read-only.
        return HandOut(std::move(root), true, out);
    });
}

result_t XmlStorageFactory::OpenFromFile(const string_t* path, bool read_only, IStorage** out)
{
    return CallGuarded([&] {
        if (!path || !out)
            return eInvalidArg;
        RootHolder root;
        {
            // The inner block lets go of the file once the document is loaded; a commit later goes
            // by the path and does not need it.
            FileHolder file(detail::FileIO::Create());
            const result_t opened = detail::FileIO::Open(
                file->descriptor(), *path, kReadAccess, detail::FileIO::kOpenExisting, 0);
            // A missing file counts as an empty one: read-only opening fails, while writable
            // opening starts a document that the first commit, or the release of the storage, puts
            // at the path.
            if (Failed(opened) && opened != eFileNotFound)
                throw CheckResultFailedException(xml::kSource, kFileOpenLine, opened);
            // The size is asked only of a file that was opened; a missing one takes the value 0
            // and joins the empty case.
            const std::uint64_t size = Failed(opened) ? 0 : StreamSize(*file, kFileSizeLine);
            root = size == 0 ? EmptySourceRoot(GetServiceLocator(), read_only, kFileEmptyLine)
                             : LoadedRoot(GetServiceLocator(),
                                          xml::LoadStream(*file, *GetAllocator(), nullptr),
                                          kFileNoElementLine);
        }
        root->SetTargetPath(*path);
        return HandOut(std::move(root), read_only, out);
    });
}

result_t XmlStorageFactory::OpenFromIO(IIO* stream, bool read_only, IStorage** out)
{
    return CallGuarded([&] {
        if (!stream || !out)
            return eInvalidArg;
        RootHolder root =
            StreamSize(*stream, kStreamSizeLine) == 0
                ? EmptySourceRoot(GetServiceLocator(), read_only, kStreamEmptyLine)
                : LoadedRoot(GetServiceLocator(),
                             xml::LoadStream(*stream, *GetAllocator(), nullptr),
                             kStreamNoElementLine);
        // The storage takes its own reference, so the caller may release the stream while the
        // storage lives.
        root->SetTargetStream(stream);
        return HandOut(std::move(root), read_only, out);
    });
}

result_t XmlStorageFactory::OpenFromText16(string_t* text, bool read_only, IStorage** out)
{
    return CallGuarded([&] {
        if (!text || !out)
            return eInvalidArg;
        // The temporary UTF-8 string lives until the end of the whole expression, so the pointer
        // given to Parse stays valid during the parse.
        RootHolder root =
            text->empty()
                ? EmptySourceRoot(GetServiceLocator(), read_only, kText16EmptyLine)
                : LoadedRoot(GetServiceLocator(),
                             xml::Parse(xml::EncodeUtf8(text->data(), text->data() + text->size())
                                            .c_str(),
                                        nullptr),
                             kText16NoElementLine);
        // Only the pointer is kept: the string must outlive the storage, and a writable storage
        // overwrites it on commit or, with changes pending, on release.
        root->SetTargetText(text);
        return HandOut(std::move(root), read_only, out);
    });
}

result_t XmlStorageFactory2::CreateOnIO(IIO* stream, const string8_t* root_name, IStorage** out)
{
    return CallGuarded([&] {
        if (!stream || !out)
            return eInvalidArg;
        const std::string name =
            root_name ? std::string(root_name->data(), root_name->size()) : kDefaultRootName;
        // The stream's content is not looked at. Since a new root counts as changed, the new
        // document replaces that content even if the caller releases the storage without a commit
        // or an edit.
        RootHolder root = NewRoot(GetServiceLocator(), name.c_str());
        root->SetTargetStream(stream);
        return HandOut(std::move(root), false, out);
    });
}

result_t XmlStorageFactory2::OpenExistingFromIO(IIO* stream, bool read_only, IStorage** out)
{
    return CallGuarded([&] {
        if (!stream || !out)
            return eInvalidArg;
        return HandOut(OpenExisting(GetServiceLocator(), *GetAllocator(), *stream, nullptr),
                       read_only, out);
    });
}

result_t XmlStorageFactory2::OpenExistingFromIOWithErrorInfo(IIO* stream, bool read_only,
                                                             IStorage** out,
                                                             XmlParseErrorInfo* info)
{
    return CallGuarded([&] {
        if (!stream || !out)
            return eInvalidArg;
        // The details are filled in before the parse error is thrown, so the caller can read them
        // although the call fails. Passing null is allowed and simply gives none.
        return HandOut(OpenExisting(GetServiceLocator(), *GetAllocator(), *stream, info),
                       read_only, out);
    });
}

}  // namespace orx
