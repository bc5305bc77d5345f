#pragma once

#include <cstdint>
#include <memory>

#include "foundation/locked_file.h"
#include "foundation/object_list.h"
#include "foundation/status.h"
#include "foundation/string.h"

namespace kestrel {

// Records read back from a RecordFile, with a cursor. Once the last record has been handed
// out, no more come (a Seek does not change that) until a new list is built.
class StringCursorList {
  public:
    StringCursorList() = default;
    StringCursorList(const StringCursorList&) = delete;
    StringCursorList& operator=(const StringCursorList&) = delete;
    virtual ~StringCursorList();

    void Append(const String& text);
    // Puts the cursor on the 0-based record n: 0, kCacheEmpty when empty, kBeyondEnd when n is not
    // below the count.
    Status Seek(int32_t n);
    // The record under the cursor, and the cursor moves on; null after the last.
    const String* Next();
    int32_t Count() const { return records_.Count(); }

  private:
    ObjectList records_;
    ObjectListNode* cursor_ = nullptr;
    bool atEnd_ = false;
};

// A LockedFile of records, each ended by a delimiter character.
class RecordFile : public LockedFile {
  public:
    RecordFile(const char* path, const char* mode, char delimiter);
    ~RecordFile() override;

    // Appends the text and the delimiter (CR, LF and the delimiter inside the text become blanks,
    // so a record stays one record). The number of characters written, kCannotOpen when the file
    // cannot be opened, kWriteFailed when the write fails.
    [[nodiscard]] virtual int32_t Append(const char* text);
    virtual char Delimiter() const { return delimiter_; }
    virtual void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
    // Reads every record of the file (made when missing) into a new cache; characters after
    // the last delimiter are not a record. 0, or kCannotOpen.
    virtual Status Load();
    // Up to 5 records from `start` on, each cut to 124 characters with its delimiter; "0" when
    // the cache has no record there.
    virtual void GetPage(int32_t start, String& out);
    virtual void DropCache();

    static constexpr int32_t kPageRecords = 5;
    static constexpr std::size_t kPageRecordLength = 124;

  protected:
    // Appends one record: 0 and the characters written in `written`, else kCannotOpen or
    // kWriteFailed. `asIs` keeps line ends inside the text (a header of several lines).
    Status AppendRecord(const char* text, int32_t& written, bool asIs = false);

    char delimiter_;
    std::unique_ptr<StringCursorList> cache_;
};

}  // namespace kestrel
