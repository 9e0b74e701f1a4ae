#pragma once
// Zip archives through libzip, in the shape of libzippp: an archive opened by path, its
// entries, an entry's content read in chunks into a stream, data added as new entries.
// Entry names are only ever names here; nothing in this wrapper turns them into paths.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace qdx {

class ZipEntry;

// Results of ZipEntry::readContent besides 0 (success).
inline constexpr int zipErrorNotOpen = -1;       // the archive is not open, or the entry is null
inline constexpr int zipErrorOpenEntry = -2;     // the entry cannot be opened (unknown method, encrypted, ...)
inline constexpr int zipErrorRead = -3;          // reading or checking the entry's data failed
inline constexpr int zipErrorWrite = -4;         // the stream did not take the bytes
inline constexpr int zipErrorSizeMismatch = -5;  // fewer or more bytes than the directory says
inline constexpr int zipErrorChunkSize = -6;     // a chunk size of 0

class ZipArchive {
public:
    enum OpenMode { NotOpen, ReadOnly, Write, New };
    enum State { Original, Current };
    enum Encryption { None };

    static constexpr std::uint64_t defaultChunkSize = 512 * 1024;

    explicit ZipArchive(std::string path, std::string password = {}, Encryption encryption = None);
    ~ZipArchive();  // closes (and so writes what was added)
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // ReadOnly: an existing archive; Write: an existing one or a new one; New: a new one,
    // replacing any file of that name. False when the archive cannot be opened.
    bool open(OpenMode mode = ReadOnly, bool checkConsistency = false);
    // Writes the changes (Write, New) and closes; 0 on success, else libzip's error code.
    int close();
    // Closes without writing.
    void discard();
    bool isOpen() const { return archive_ != nullptr; }
    OpenMode getMode() const { return mode_; }
    const std::string& getPath() const { return path_; }

    std::int64_t getNbEntries(State state = Current) const;
    // The entries in archive order; none when the archive is not open.
    std::vector<ZipEntry> getEntries(State state = Current) const;

    // Adds a file entry holding a copy of the bytes (an entry of that name is replaced).
    // Needs Write or New; false when the entry cannot be added.
    bool addData(const std::string& entryName, const void* data, std::uint64_t length) const;
    // The same without a copy: the archive keeps the buffer alive until it is closed or
    // discarded, when libzip reads it. A null buffer is refused.
    bool addData(const std::string& entryName, std::shared_ptr<const std::vector<std::uint8_t>> data);

private:
    friend class ZipEntry;
    std::string path_;
    std::string password_;
    OpenMode mode_ = NotOpen;
    zip* archive_ = nullptr;
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> keptBuffers_;  // until close/discard
};

class ZipEntry {
public:
    ZipEntry() = default;

    const std::string& getName() const { return name_; }
    std::uint64_t getIndex() const { return index_; }
    std::uint64_t getSize() const { return size_; }
    std::uint64_t getCompressedSize() const { return compressedSize_; }
    bool isNull() const { return archive_ == nullptr; }
    bool isDirectory() const { return !name_.empty() && name_.back() == '/'; }
    bool isFile() const { return !isNull() && !isDirectory(); }

    // Writes the entry's content into the stream, chunkSize bytes at a time, and checks
    // its CRC. 0 on success, else one of the zipError codes.
    int readContent(std::ostream& out, ZipArchive::State state = ZipArchive::Current,
                    std::uint64_t chunkSize = ZipArchive::defaultChunkSize) const;

private:
    friend class ZipArchive;
    const ZipArchive* archive_ = nullptr;
    std::string name_;
    std::uint64_t index_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t compressedSize_ = 0;
};

}  // namespace qdx
