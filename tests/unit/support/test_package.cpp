/*
 * Builds gzip-compressed tar archives with libarchive, one header per PackageEntry in the given
 * order, so tests can hand an unpacker regular files, folders, symlinks, hard links, a character
 * device and a FIFO exactly as listed.
 */
#include "support/test_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdexcept>
#include <sys/sysmacros.h>

namespace test_support {

void write_package(const std::filesystem::path& package, const std::vector<PackageEntry>& entries) {
    archive* writer = archive_write_new();
    // The filter and format are chosen before the archive is opened, as libarchive requires.
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // On a failed open the writer is freed before the throw, so it does not outlive the call.
    if (archive_write_open_filename(writer, package.c_str()) != ARCHIVE_OK) {
        archive_write_free(writer);
        throw std::runtime_error("cannot write " + package.string());
    }
    for (const auto& entry : entries) {
        archive_entry* header = archive_entry_new();
        archive_entry_set_pathname(header, entry.path.c_str());
        // mode carries only permission bits; the file type is set separately in the switch below.
        archive_entry_set_perm(header, entry.mode);
        using Kind = PackageEntry::Kind;
        switch (entry.kind) {
        case Kind::file:
            archive_entry_set_filetype(header, AE_IFREG);
            // Only files declare a size, and the header must carry it before any data is written.
            archive_entry_set_size(header, la_int64_t(entry.contents.size()));
            break;
        case Kind::folder:
            archive_entry_set_filetype(header, AE_IFDIR);
            break;
        case Kind::symlink:
            archive_entry_set_filetype(header, AE_IFLNK);
            archive_entry_set_symlink(header, entry.link.c_str());
            break;
        case Kind::hardlink:
            // A hard link is a regular-file header whose hardlink field names the target; no data
            // follows it.
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_hardlink(header, entry.link.c_str());
            break;
        case Kind::char_device:
            archive_entry_set_filetype(header, AE_IFCHR);
            archive_entry_set_rdev(header, makedev(1, 3));
            break;
        case Kind::fifo:
            archive_entry_set_filetype(header, AE_IFIFO);
            break;
        }
        archive_write_header(writer, header);
        // Data goes only to files with contents; an empty file's declared size is zero, so nothing
        // is owed.
        if (entry.kind == Kind::file && !entry.contents.empty()) {
            archive_write_data(writer, entry.contents.data(), entry.contents.size());
        }
        archive_entry_free(header);
    }
    // Closing writes the tar end blocks and flushes the gzip stream before the writer is freed.
    archive_write_close(writer);
    archive_write_free(writer);
}

} // namespace test_support
