/*
 * Wraps a libzip handle so that an archive is opened, listed, read and extended through one
 * object. open sets the handle and the mode, and the other methods check the handle first, so a
 * closed archive gives empty results or an error. Added data is only registered with libzip; its
 * bytes are read in close, which is why buffers must live until then. A ZipEntry holds a plain
 * pointer to its archive plus an index, so the archive must outlive its entries.
 */
#include "core/zip.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

#include <gsl/narrow>

namespace qdx {
namespace {

// ZIP_FL_UNCHANGED makes libzip answer from the archive as it was opened, ignoring changes not yet
// written.
zip_flags_t lf_stateFlags(ZipArchive::State state) { return state == ZipArchive::Original ? ZIP_FL_UNCHANGED : 0; }

// An open entry of an archive, closed with the object.
struct EntryFile {
    zip_file_t* file;
    ~EntryFile() {
        if (file) zip_fclose(file);
    }
};

}  // namespace

ZipArchive::ZipArchive(std::string path, std::string password, Encryption)
    : path_(std::move(path)), password_(std::move(password)) {}

ZipArchive::~ZipArchive() {
    // A failed zip_close leaves the handle allocated, so it is discarded here; the additions are
    // then lost, and the destructor has no way to report it.
    if (archive_ && close() != 0) discard();
}

bool ZipArchive::open(OpenMode mode, bool checkConsistency) {
    if (archive_ || mode == NotOpen) return false;
    int flags = 0;
    switch (mode) {
        case ReadOnly: flags = ZIP_RDONLY; break;
        case Write: flags = ZIP_CREATE; break;
        case New: flags = ZIP_CREATE | ZIP_TRUNCATE; break;
        case NotOpen: return false;
    }
    if (checkConsistency) flags |= ZIP_CHECKCONS;
    int error = 0;
    archive_ = zip_open(path_.c_str(), flags, &error);
    if (!archive_) return false;
    if (!password_.empty() && zip_set_default_password(archive_, password_.c_str()) != 0) {
        discard();
        return false;
    }
    mode_ = mode;
    return true;
}

int ZipArchive::close() {
    if (!archive_) return 0;
    if (zip_close(archive_) != 0) {
        // The handle and the kept buffers stay in place after a failure, so the caller can call
        // close again or discard. A code of 0 is replaced because 0 means success to callers.
        const int code = zip_error_code_zip(zip_get_error(archive_));
        return code == 0 ? ZIP_ER_INTERNAL : code;
    }
    archive_ = nullptr;
    mode_ = NotOpen;
    // Released only after zip_close has succeeded, since libzip reads these buffers while writing.
    keptBuffers_.clear();
    return 0;
}

void ZipArchive::discard() {
    if (archive_) zip_discard(archive_);
    archive_ = nullptr;
    mode_ = NotOpen;
    keptBuffers_.clear();
}

std::int64_t ZipArchive::getNbEntries(State state) const {
    if (!archive_) return 0;
    return zip_get_num_entries(archive_, lf_stateFlags(state));
}

std::vector<ZipEntry> ZipArchive::getEntries(State state) const {
    std::vector<ZipEntry> entries;
    const auto count = getNbEntries(state);
    for (std::int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry that cannot be queried is left out, so a position in the result can differ from
        // the archive index; index_ keeps the real one for readContent.
        if (zip_stat_index(archive_, gsl::narrow<zip_uint64_t>(i), lf_stateFlags(state), &st) != 0) continue;
        ZipEntry e;
        e.archive_ = this;
        e.name_ = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
        e.index_ = st.index;
        e.size_ = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.compressedSize_ = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        entries.push_back(std::move(e));
    }
    return entries;
}

bool ZipArchive::addData(const std::string& entryName, const void* data, std::uint64_t length) const {
    if (!archive_ || (mode_ != Write && mode_ != New) || entryName.empty()) return false;
    // libzip reads the bytes only when the archive is closed, so it gets a copy it frees itself.
    void* copy = nullptr;
    if (length > 0) {
        copy = std::malloc(gsl::narrow<std::size_t>(length));
        if (!copy) return false;
        std::memcpy(copy, data, gsl::narrow<std::size_t>(length));
    }
    // The last argument hands the copy to the source, which then frees it. If no source is made,
    // the copy still belongs to this method.
    zip_source_t* source = zip_source_buffer(archive_, copy, length, copy ? 1 : 0);
    if (!source) {
        std::free(copy);
        return false;
    }
    // libzip owns the source only when the add succeeds; on failure it must be freed here, and the
    // copy goes with it.
    if (zip_file_add(archive_, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

bool ZipArchive::addData(const std::string& entryName, std::shared_ptr<const std::vector<std::uint8_t>> data) {
    if (!archive_ || (mode_ != Write && mode_ != New) || entryName.empty() || !data) return false;
    zip_source_t* source = zip_source_buffer(archive_, data->empty() ? nullptr : data->data(), data->size(), 0);
    if (!source) return false;
    if (zip_file_add(archive_, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return false;
    }
    keptBuffers_.push_back(std::move(data));
    return true;
}

int ZipEntry::readContent(std::ostream& out, ZipArchive::State state, std::uint64_t chunkSize) const {
    if (!archive_ || !archive_->archive_) return zipErrorNotOpen;
    if (chunkSize == 0) return zipErrorChunkSize;
    EntryFile entry{zip_fopen_index(archive_->archive_, index_, lf_stateFlags(state))};
    if (!entry.file) return zipErrorOpenEntry;
    std::vector<char> buffer(gsl::narrow<std::size_t>(chunkSize));
    std::uint64_t total = 0;
    // Read to the end, past the announced size: libzip checks the CRC only there.
    for (;;) {
        const zip_int64_t n = zip_fread(entry.file, buffer.data(), buffer.size());
        if (n < 0) return zipErrorRead;
        if (n == 0) break;
        total += gsl::narrow<std::uint64_t>(n);
        // Checked before writing, so the stream never gets more than the announced size. With size
        // 10 and chunks of 4, the reads give 4, 4, 2 and then 0.
        if (total > size_) return zipErrorSizeMismatch;
        if (!out.write(buffer.data(), gsl::narrow<std::streamsize>(n))) return zipErrorWrite;
    }
    if (total != size_) return zipErrorSizeMismatch;
    if (!out.flush()) return zipErrorWrite;
    return 0;
}

}  // namespace qdx
