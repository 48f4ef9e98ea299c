/*
 * Unpacks a gzip tar package in two passes over one descriptor. read_plan walks every header
 * through for_each_planned_entry, turns each into a PlannedEntry with plan_entry, enforces the
 * count and size limits and skips over the data to check it. check_plan then tests the whole list.
 * write_plan rereads the archive from its start and requires each entry to equal the planned one
 * in the same order. It writes each entry with openat, mkdirat and symlinkat relative to one top
 * folder descriptor, refusing to follow links. A stop request or the first error ends either pass
 * with a text for the user.
 */
#include "webshell/linux/package_archive.h"

#include "webshell/core/quoted_text.h"
#include "webshell/linux/file_descriptor.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace webshell {
namespace {

using Components = std::vector<std::string>;

// Only these three kinds are ever planned; every other type is refused in plan_entry.
enum class EntryKind { folder, file, link };

// The defaulted comparison covers every field, so the second pass catches a changed name, kind,
// size, permission or link target.
struct PlannedEntry {
    Components path;
    EntryKind kind;
    // Stays 0 for folders and links, and for a file whose header gives no size.
    std::uint64_t size = 0;
    // The header's permission bits only. write_file narrows them further before using them.
    mode_t mode = 0;
    std::string link_target;

    friend bool operator==(const PlannedEntry&, const PlannedEntry&) = default;
};

// Lets the unique_ptr free the reader on every return path.
struct ArchiveCloser {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Joins the first `count` components with "/", so {"a","b","c"} with count 2 gives "a/b". These
// texts are the keys of check_plan's sets.
std::string joined(const Components& components, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += '/';
        }
        text += components[i];
    }
    return text;
}

std::string joined(const Components& components) {
    return joined(components, components.size());
}

// Entry names come from the package: shown quoted and escaped, so that none can forge a line or a quote.
std::string shown(std::string_view name) {
    return quoted_for_display(name);
}

// Must be called right after the failing system call, before anything else can change errno.
std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Splits a relative path into its components, dropping empty and "." ones; none for "..", or a path that is
// absolute or empty.
std::expected<Components, std::string> relative_components(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return std::unexpected("the package holds an absolute or empty path " + shown(path));
    }
    Components components;
    std::size_t start = 0;
    // The loop runs once more past the last slash (start equal to the size), so the final part is
    // taken. "./a//b/" yields {"a","b"}, and "." yields none, which plan_entry treats as the top
    // folder.
    while (start <= path.size()) {
        // find returns npos when no slash is left; min clamps that to the string's end.
        const auto end = std::min(path.find('/', start), path.size());
        const auto part = path.substr(start, end - start);
        if (part == "..") {
            return std::unexpected("the package holds a path that climbs out with \"..\": " + shown(path));
        }
        if (!part.empty() && part != ".") {
            components.push_back(part);
        }
        start = end + 1;
    }
    return components;
}

// Only called for types plan_entry does not accept, to name the refused kind in the error.
std::string kind_refused(mode_t type) {
    switch (type) {
    case AE_IFCHR:
    case AE_IFBLK:
        return "a device";
    case AE_IFIFO:
        return "a fifo";
    case AE_IFSOCK:
        return "a socket";
    default:
        return "an entry of unknown kind";
    }
}

// The library leaves some failures without a text (a compressed stream that ends before any data).
std::string archive_error_text(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? text : "unknown error";
}

// Only the gzip filter and the tar format are enabled, so any other kind of file fails at open.
std::expected<ArchivePtr, std::string> open_archive(int fd) {
    ArchivePtr reader(archive_read_new());
    if (!reader) {
        return std::unexpected("the package cannot be read: out of memory");
    }
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Rewinds because the same descriptor is read once for the plan and again for writing. A
    // descriptor that cannot seek fails here.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return std::unexpected(errno_text("the package cannot be read"));
    }
    // The library reads the descriptor in blocks of 64 KiB.
    if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK) {
        return std::unexpected("the package is not a compressed tar archive: " +
                               archive_error_text(reader.get()));
    }
    return reader;
}

std::string archive_failure(archive* reader) {
    return "the package is damaged or cut short: " + archive_error_text(reader);
}

// The entry as the plan records it, or why it is refused on its own.
std::expected<std::optional<PlannedEntry>, std::string> plan_entry(archive_entry* entry,
                                                                   const PackageLimits& limits) {
    const char* name = archive_entry_pathname(entry);
    if (!name) {
        return std::unexpected("the package holds an entry without a name");
    }
    // Checked first: every later step (splitting, the plan's checks) costs more the longer the name.
    if (const auto length = std::strlen(name); length > limits.max_name_bytes) {
        return std::unexpected("the package holds an entry whose name is " + std::to_string(length) +
                               " bytes long, more than " + std::to_string(limits.max_name_bytes) + ": " +
                               shown(std::string_view(name).substr(0, 64)) + "…");
    }
    auto path = relative_components(name);
    if (!path) {
        return std::unexpected(path.error());
    }
    if (path->empty()) {
        // The archive's top folder itself ("./").
        return std::nullopt;
    }
    // Hard links are refused before the type switch, whatever file type the entry reports.
    if (archive_entry_hardlink(entry)) {
        return std::unexpected("the package holds a hard link " + shown(name));
    }
    PlannedEntry planned{.path = std::move(*path),
                         .kind = EntryKind::file,
                         .size = 0,
                         .mode = archive_entry_perm(entry),
                         .link_target = {}};
    switch (const auto type = archive_entry_filetype(entry)) {
    case AE_IFDIR:
        planned.kind = EntryKind::folder;
        break;
    case AE_IFREG:
        planned.kind = EntryKind::file;
        // A file whose header gives no size is planned as 0 bytes, so write_file refuses any data
        // it carries as longer than it says.
        planned.size = archive_entry_size_is_set(entry) ? std::uint64_t(archive_entry_size(entry)) : 0;
        break;
    case AE_IFLNK: {
        planned.kind = EntryKind::link;
        const char* target = archive_entry_symlink(entry);
        // The length is tested first, so an overlong target gets its own error before the empty or
        // absolute test.
        if (target && std::strlen(target) > limits.max_name_bytes) {
            return std::unexpected("the package holds a link " + shown(name) + " whose target is more than " +
                                   std::to_string(limits.max_name_bytes) + " bytes long");
        }
        // Only relative targets pass here. Where they lead is tested later in check_link, once
        // every link in the package is known.
        if (!target || !*target || *target == '/') {
            return std::unexpected("the package holds a link " + shown(name) +
                                   " that points outside the package");
        }
        planned.link_target = target;
        break;
    }
    default:
        return std::unexpected("the package holds " + kind_refused(type) + " " + shown(name));
    }
    return planned;
}

// Follows a link's target from the link's folder without touching the disk: it must stay inside the
// package and go through no other link on the way, or the disk's answer could differ from this one.
std::expected<void, std::string> check_link(const PlannedEntry& link, const std::set<std::string>& links) {
    // Starts from the link's own folder. For link a/b/l with target "../c", resolved begins as
    // {a,b}, drops to {a} on "..", then ends as {a,c}.
    Components resolved(link.path.begin(), link.path.end() - 1);
    std::vector<std::string> steps;
    std::size_t start = 0;
    const auto& target = link.link_target;
    // Unlike relative_components, this keeps empty and "." steps, so `last` refers to the target's
    // final step.
    while (start <= target.size()) {
        const auto end = std::min(target.find('/', start), target.size());
        steps.push_back(target.substr(start, end - start));
        start = end + 1;
    }
    const auto refuse = [&](const std::string& why) {
        return std::unexpected("the package holds a link " + shown(joined(link.path)) + " -> " +
                               shown(target) + " " + why);
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        if (step.empty() || step == ".") {
            continue;
        }
        if (step == "..") {
            // A ".." with nothing left to drop leaves the package, for example a top-level link
            // with target "../x".
            if (resolved.empty()) {
                return refuse("that points outside the package");
            }
            resolved.pop_back();
            continue;
        }
        resolved.push_back(step);
        const bool last = i + 1 == steps.size();
        // Only intermediate steps are tested, so a link may name another link but not pass through
        // one. Target "other/x" is refused when "other" is a link in the package.
        if (!last && links.contains(joined(resolved))) {
            return refuse("that goes through another link");
        }
    }
    return {};
}

// The checks that need the whole list: repeated paths, entries inside links, links that leave.
std::expected<void, std::string> check_plan(const std::vector<PlannedEntry>& plan) {
    std::set<std::string> paths;
    std::set<std::string> links;
    for (const auto& entry : plan) {
        // The first loop records every path and every link before the second loop uses the full
        // link set, because a link may come later in the archive than entries beneath it.
        if (!paths.insert(joined(entry.path)).second) {
            return std::unexpected("the package holds " + shown(joined(entry.path)) + " twice");
        }
        if (entry.kind == EntryKind::link) {
            links.insert(joined(entry.path));
        }
    }
    for (const auto& entry : plan) {
        // Tests each proper prefix of the entry's path: for a/b/c that is "a", then "a/b".
        for (std::size_t count = 1; count < entry.path.size(); ++count) {
            if (links.contains(joined(entry.path, count))) {
                return std::unexpected("the package holds " + shown(joined(entry.path)) +
                                       " inside the link " + shown(joined(entry.path, count)));
            }
        }
        if (entry.kind == EntryKind::link) {
            if (auto checked = check_link(entry, links); !checked) {
                return checked;
            }
        }
    }
    return {};
}

// Reads the package's entries in order and hands each one, with its plan (none for an entry that is not
// unpacked), to `visit`, which may read the entry's data; the first error ends the walk.
std::expected<void, std::string> for_each_planned_entry(
    int fd, const PackageLimits& limits, const std::stop_token& ending,
    const std::function<std::expected<void, std::string>(archive*, std::optional<PlannedEntry>)>& visit) {
    auto reader = open_archive(fd);
    if (!reader) {
        return std::unexpected(reader.error());
    }
    archive_entry* entry = nullptr;
    for (;;) {
        if (ending.stop_requested()) {
            return std::unexpected(std::string(package_unpack_stopped_text));
        }
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF) {
            return {};
        }
        if (status != ARCHIVE_OK) {
            return std::unexpected(archive_failure(reader->get()));
        }
        auto planned = plan_entry(entry, limits);
        if (!planned) {
            return std::unexpected(planned.error());
        }
        if (auto visited = visit(reader->get(), std::move(*planned)); !visited) {
            return visited;
        }
    }
}

std::expected<std::vector<PlannedEntry>, std::string> read_plan(int fd, const PackageLimits& limits,
                                                                const std::stop_token& ending) {
    std::vector<PlannedEntry> plan;
    std::uint64_t total = 0;
    std::uint64_t entries = 0;
    auto walked = for_each_planned_entry(
        fd, limits, ending,
        [&](archive* reader, std::optional<PlannedEntry> planned) -> std::expected<void, std::string> {
            // Counts every header, including the top folder entry that plans as none.
            if (++entries > limits.max_entries) {
                return std::unexpected("the package holds more than " + std::to_string(limits.max_entries) +
                                       " entries");
            }
            if (planned) {
                // The sizes come from the headers; write_file refuses data that goes beyond them,
                // so this total bounds what is written.
                total += planned->size;
                if (total > limits.max_total_bytes) {
                    return std::unexpected("the package unpacks to more than " +
                                           std::to_string(limits.max_total_bytes) + " bytes");
                }
                plan.push_back(std::move(*planned));
            }
            // Reading past the data checks it to its end, so a package cut short is found here.
            if (archive_read_data_skip(reader) != ARCHIVE_OK) {
                return std::unexpected(archive_failure(reader));
            }
            return {};
        });
    if (!walked) {
        return std::unexpected(walked.error());
    }
    if (auto checked = check_plan(plan); !checked) {
        return std::unexpected(checked.error());
    }
    return plan;
}

// Opens (making it when missing) the folder of the entry's parent, without following a link anywhere.
std::expected<FileDescriptor, std::string> open_parent(int top, const Components& path) {
    // Works on a duplicate, so the caller's top descriptor stays open and unchanged while this one
    // is replaced level by level.
    FileDescriptor folder(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (!folder.is_open()) {
        return std::unexpected(errno_text("unpacking"));
    }
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        // O_NOFOLLOW with O_DIRECTORY makes a link in the way fail instead of being followed, so
        // writes stay under the top folder even if the disk differs from the plan.
        int next = ::openat(folder.get(), path[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A missing intermediate folder is made on the spot, because an archive need not list a
        // folder before its contents.
        if (next < 0 && errno == ENOENT) {
            // Made with 0755; a later folder entry for the same path only meets EEXIST and leaves
            // that mode as it is.
            if (::mkdirat(folder.get(), path[i].c_str(), 0755) != 0) {
                return std::unexpected(errno_text("unpacking " + shown(joined(path, i + 1))));
            }
            next = ::openat(folder.get(), path[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            return std::unexpected(errno_text("unpacking " + shown(joined(path, i + 1))));
        }
        folder.reset(next);
    }
    return folder;
}

std::expected<void, std::string> write_file(archive* reader, int parent, const PlannedEntry& entry,
                                            const std::stop_token& ending) {
    // A header mode of 06777 becomes 0755, and 0444 becomes 0644. Set-id bits and group or others'
    // write bits are dropped, and the owner can always read and write.
    const mode_t mode = (entry.mode & 0755) | S_IRUSR | S_IWUSR;
    // O_EXCL with O_NOFOLLOW makes an existing file or link of that name fail rather than be
    // overwritten or followed.
    FileDescriptor file(::openat(parent, entry.path.back().c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.is_open()) {
        return std::unexpected(errno_text("unpacking " + shown(joined(entry.path))));
    }
    std::uint64_t written = 0;
    for (;;) {
        if (ending.stop_requested()) {
            return std::unexpected(std::string(package_unpack_stopped_text));
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return std::unexpected(archive_failure(reader));
        }
        written += size;
        // Both the block's end and the running total must fit in the planned size. With a size of
        // 100, blocks of 64 bytes at offsets 0 and 64 reach 128 and are refused before the second
        // one is written.
        if (offset < 0 || std::uint64_t(offset) + size > entry.size || written > entry.size) {
            return std::unexpected("the package's entry " + shown(joined(entry.path)) +
                                   " is longer than it says");
        }
        const auto* bytes = static_cast<const char*>(block);
        std::size_t done = 0;
        while (done < size) {
            // Writes at the block's own offset, so gaps in a sparse entry stay unwritten; a short
            // write loops on the rest.
            const auto result = ::pwrite(file.get(), bytes + done, size - done, offset + la_int64_t(done));
            if (result < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::unexpected(errno_text("unpacking " + shown(joined(entry.path))));
            }
            done += std::size_t(result);
        }
    }
    // A sparse entry's holes read back as zeros once the file has its full length.
    if (::ftruncate(file.get(), off_t(entry.size)) != 0 || ::fchmod(file.get(), mode) != 0) {
        return std::unexpected(errno_text("unpacking " + shown(joined(entry.path))));
    }
    return {};
}

std::expected<void, std::string> write_entry(archive* reader, int top, const PlannedEntry& entry,
                                             const std::stop_token& ending) {
    auto parent = open_parent(top, entry.path);
    if (!parent) {
        return std::unexpected(parent.error());
    }
    const auto& name = entry.path.back();
    switch (entry.kind) {
    case EntryKind::folder:
        // A folder may come after entries inside it, which made it already.
        if (::mkdirat(parent->get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
            return std::unexpected(errno_text("unpacking " + shown(joined(entry.path))));
        }
        return {};
    case EntryKind::link:
        // symlinkat fails when the name already exists, so a link never replaces another entry.
        if (::symlinkat(entry.link_target.c_str(), parent->get(), name.c_str()) != 0) {
            return std::unexpected(errno_text("unpacking " + shown(joined(entry.path))));
        }
        return {};
    case EntryKind::file:
        return write_file(reader, parent->get(), entry, ending);
    }
    // Only reached for a kind value outside the three named ones.
    return {};
}

std::expected<void, std::string> write_plan(int fd, const PackageLimits& limits,
                                            const std::vector<PlannedEntry>& plan, int top,
                                            const std::stop_token& ending) {
    // Index of the planned entry that the next unpacked header must equal.
    std::size_t next = 0;
    auto walked = for_each_planned_entry(
        fd, limits, ending,
        [&](archive* reader, std::optional<PlannedEntry> planned) -> std::expected<void, std::string> {
            // The top folder entry, which has no plan, is skipped in this pass too.
            if (!planned) {
                return {};
            }
            // The file is read twice; what is written must be what was checked.
            if (next >= plan.size() || !(*planned == plan[next])) {
                return std::unexpected("the package changed while it was unpacked");
            }
            if (auto written = write_entry(reader, top, plan[next], ending); !written) {
                return written;
            }
            ++next;
            return {};
        });
    if (!walked) {
        return walked;
    }
    // Fewer entries on the second read than in the plan also means the file changed after it was
    // checked.
    if (next != plan.size()) {
        return std::unexpected("the package changed while it was unpacked");
    }
    return {};
}

} // namespace

std::expected<void, std::string> unpack_package(int package, const std::filesystem::path& folder,
                                                const PackageLimits& limits, std::stop_token ending) {
    // Nothing is written until the whole archive has passed read_plan's checks.
    auto plan = read_plan(package, limits, ending);
    if (!plan) {
        return std::unexpected(plan.error());
    }
    // O_NOFOLLOW refuses a folder path whose last name is a link. Every write then goes relative
    // to this descriptor.
    FileDescriptor top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.is_open()) {
        return std::unexpected(errno_text("the folder " + folder.string() + " cannot be opened"));
    }
    // Entries already written stay in the folder if writing fails partway; nothing here empties
    // it.
    return write_plan(package, limits, *plan, top.get(), ending);
}

std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& folder,
                                                const PackageLimits& limits, std::stop_token ending) {
    // Opens the package by name, then unpacks through the descriptor overload, so both passes read
    // this one open file.
    FileDescriptor fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) {
        return std::unexpected(errno_text("the package " + package.string() + " cannot be opened"));
    }
    return unpack_package(fd.get(), folder, limits, std::move(ending));
}

} // namespace webshell
