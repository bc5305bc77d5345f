/*
 * Keeps a file of delimiter-ended records and, once Load has run, a copy of them in memory from
 * which pages are cut. An append goes to the file first and then into the copy, if there is one;
 * what other processes append shows up only after another Load. GetPage does not read the file:
 * before a Load, or after DropCache, it answers "0".
 */
#include "foundation/record_file.h"

#include <cstdlib>
#include <string>

#include "foundation/status.h"

namespace kestrel {

StringCursorList::~StringCursorList() {
    records_.ClearAndDelete();
}

void StringCursorList::Append(const String& text) {
    records_.Append(new String(text));
}

Status StringCursorList::Seek(int32_t n) {
    // Emptiness is checked first, so Seek(0) on an empty list gives kCacheEmpty, not kBeyondEnd. A
    // failed seek leaves the cursor where it was.
    if (records_.Count() == 0) {
        return Status::kCacheEmpty;
    }
    if (n < 0 || n >= records_.Count()) {
        return Status::kBeyondEnd;
    }
    cursor_ = records_.Head();
    for (int32_t i = 0; i < n; ++i) {
        cursor_ = cursor_->Next();
    }
    return Status::kOk;
}

const String* StringCursorList::Next() {
    if (atEnd_ || cursor_ == nullptr) {
        return nullptr;
    }
    const String* record = cursor_->ElementAs<const String>();
    cursor_ = cursor_->Next();
    if (cursor_ == nullptr) {
        atEnd_ = true;
    }
    return record;
}

RecordFile::RecordFile(const char* path, const char* mode, char delimiter)
    : LockedFile(path, mode), delimiter_(delimiter) {}

RecordFile::~RecordFile() = default;

Status RecordFile::AppendRecord(const char* text, int32_t& written, bool asIs) {
    written = 0;
    // A null text becomes an empty record: the delimiter alone, one character written.
    std::string record = text != nullptr ? text : "";
    for (char& c : record) {
        if (!asIs && (c == '\r' || c == '\n' || c == delimiter_)) {
            c = ' ';
        }
    }
    record += delimiter_;
    OpenLockedFile open(*this, "at");
    if (open.Stream() == nullptr) {
        return Status::kCannotOpen;
    }
    // One write, so that appends of other processes never land inside the record.
    if (std::fwrite(record.data(), 1, record.size(), open.Stream()) != record.size() ||
        std::fflush(open.Stream()) != 0) {
        return Status::kWriteFailed;
    }
    // Reached only after the flush succeeded, so a failed write adds nothing to the cache. The
    // cached copy includes the delimiter, as the records from Load do.
    if (cache_) {
        cache_->Append(String(std::string_view(record)));
    }
    written = static_cast<int32_t>(record.size());
    return Status::kOk;
}

int32_t RecordFile::Append(const char* text) {
    int32_t written = 0;
    Status result = AppendRecord(text, written);
    return result == Status::kOk ? written : Code(result);
}

Status RecordFile::Load() {
    OpenLockedFile open(*this, "a+t");
    if (open.Stream() == nullptr) {
        return Status::kCannotOpen;
    }
    auto cache = std::make_unique<StringCursorList>();
    std::rewind(open.Stream());
    char* record = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    while ((length = getdelim(&record, &capacity, delimiter_, open.Stream())) > 0) {
        if (record[length - 1] != delimiter_) {
            break;  // the tail after the last delimiter
        }
        std::string text(record, static_cast<std::size_t>(length));
        // The text still ends in its delimiter, so the CR is second to last: "ab\r\n" has size 4,
        // and erasing index 2 leaves "ab\n".
        if (delimiter_ == '\n' && text.size() >= 2 && text[text.size() - 2] == '\r') {
            text.erase(text.size() - 2, 1);  // written on Windows
        }
        cache->Append(String(std::string_view(text)));
    }
    std::free(record);
    // The old cache is replaced only here, so a Load that cannot open the file keeps it.
    cache_ = std::move(cache);
    return Status::kOk;
}

void RecordFile::GetPage(int32_t start, String& out) {
    out = "";
    if (!cache_ || cache_->Seek(start) != Status::kOk) {
        out = "0";
        return;
    }
    std::string page;
    for (int32_t i = 0; i < kPageRecords; ++i) {
        const String* record = cache_->Next();
        if (record == nullptr) {
            break;
        }
        std::string text(record->Text(), record->Length());
        // The length counts the delimiter: a record of 124 characters passes whole, while one of
        // 125 keeps its first 123 and gets the delimiter back as the 124th.
        if (text.size() > kPageRecordLength) {
            text.resize(kPageRecordLength - 1);
            text += delimiter_;
        }
        page += text;
    }
    out = String(std::string_view(page));
}

void RecordFile::DropCache() {
    cache_.reset();
}

}  // namespace kestrel
