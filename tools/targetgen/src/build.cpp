// Applies a description to a prefix folder: drives, folders, files through the path module, keys and
// values through the registry module.

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/regular_file.h"
#include "platform/target.h"
#include "targetgen/targetgen.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace targetgen {

namespace {

namespace stdfs = std::filesystem;
namespace path = qv::platform::path;
namespace target = qv::platform::target;
using qv::platform::registry::Registry;
using qv::platform::registry::Root;
using qv::platform::registry::Value;
using qv::platform::registry::ValueType;

// Marks a folder as targetgen's own, so that a later run may add to it.
constexpr const char* marker = ".targetgen";

qv::Error at_line(int line, const qv::Error& e) {
    return qv::Error(e.code(), "line " + std::to_string(line) + ": " + e.message());
}

// Decides whether the folder may be used before anything in it is changed. A missing folder, an
// empty one and one that carries the marker are accepted; the rest is refused with Denied.
qv::Result<void> prepare_folder(const stdfs::path& prefix) {
    std::error_code ec;
    if (stdfs::exists(prefix, ec)) {
        if (!stdfs::is_directory(prefix, ec))
            return qv::Error(qv::ErrorCode::Denied, prefix.string() + " is not a folder");
        bool empty = stdfs::directory_iterator(prefix, ec) == stdfs::directory_iterator();
        if (!empty && !stdfs::exists(prefix / marker, ec))
            return qv::Error(qv::ErrorCode::Denied,
                             prefix.string() +
                                 " holds files that targetgen did not make; refusing to touch it");
    }
    // create_directories also makes the prefix itself and its parents, and an existing folder is
    // no error, so a second run passes through here unchanged.
    stdfs::create_directories(prefix / "drive_c", ec);
    // The second call would reset ec, so it runs only when the first has succeeded; otherwise the
    // first error would be lost.
    if (!ec)
        stdfs::create_directories(prefix / "dosdevices", ec);
    if (ec)
        return qv::Error::from_errno(ec.value(), "make " + prefix.string());
    // The marker is written before any item is applied, so a run that stops at a bad line can be
    // repeated on the same prefix.
    std::ofstream(prefix / marker).put('\n');
    return {};
}

// Makes dosdevices/<letter>: point at target_text. The letter must be upper case: 'D' - 'A' + 'a'
// gives 'd', so the link is named "d:". A relative target is resolved from the dosdevices folder,
// which is why callers pass "../drive_c".
qv::Result<void> link_drive(const stdfs::path& prefix, char letter, const std::string& target_text) {
    std::string name(1, static_cast<char>(letter - 'A' + 'a'));
    name += ':';
    stdfs::path link = prefix / "dosdevices" / name;
    std::error_code ec;
    // is_symlink looks at the link itself, so one whose target is gone is found too. A link with
    // the right text stays; another is removed first, because creating a symlink fails when the
    // name exists.
    if (stdfs::is_symlink(link, ec)) {
        if (stdfs::read_symlink(link, ec) == stdfs::path(target_text))
            return {};
        stdfs::remove(link, ec);
    }
    stdfs::create_directory_symlink(target_text, link, ec);
    if (ec)
        return qv::Error::from_errno(ec.value(), "link " + link.string());
    return {};
}

// The host path of a Windows path, which must lie on a drive inside the prefix.
qv::Result<std::string> host_path(path::Resolver& resolver, const std::string& windows_path) {
    auto parsed = QV_TRY(path::parse(windows_path));
    const target::Drive* drive = resolver.target().drive(parsed.drive);
    if (!drive)
        return qv::Error(qv::ErrorCode::NotFound,
                         "the target has no drive " + std::string(1, parsed.drive) + ":");
    // A drive may exist for the target and still be refused: the tool writes only through drives
    // that lie inside the prefix.
    if (!drive->in_prefix)
        return qv::Error(qv::ErrorCode::Denied, windows_path + " lies outside the target");
    // Names made by earlier lines must be seen.
    resolver.clear();
    return resolver.to_host(windows_path, path::Limit::None);
}

// Makes the missing parents too and accepts a folder that already exists, so "dir" lines can be
// repeated.
qv::Result<void> make_folders(const std::string& host) {
    std::error_code ec;
    stdfs::create_directories(host, ec);
    if (ec)
        return qv::Error::from_errno(ec.value(), "make " + host);
    return {};
}

// Writes data as the whole file at windows_path (host: where it resolved to), after what the file holds
// when append. The platform's write goes through a temporary file and a rename: no reader sees half a file.
qv::Result<void> write_file(path::Resolver& resolver, const std::string& windows_path,
                            const std::string& host, std::string_view data, bool append) {
    stdfs::path target_file(host);
    // The parent folders are made here, so a "file" line needs no "dir" line before it.
    QV_TRY(make_folders(target_file.parent_path().string()));
    std::string content;
    std::error_code ec;
    // Appending reads the old content and rewrites the whole file. A missing file counts as empty,
    // so the first "line" item creates it.
    if (append && stdfs::exists(target_file, ec)) {
        content = QV_TRY(qv::platform::read_regular_file(target_file.string()));
    }
    content += data;
    resolver.clear(); // the folders just made
    return qv::platform::fs::write_file(resolver, windows_path, content, qv::platform::fs::Overwrite::Yes,
                                        path::Limit::None);
}

qv::Result<void> apply_value(const Registry& reg, const ValueItem& v) {
    auto key = QV_TRY(reg.create_key(v.root, v.key));
    if (v.remove) {
        auto removed = key.delete_value(v.name);
        // A value that is already gone counts as deleted, so the same description can be applied
        // twice.
        if (!removed && removed.error().code() != qv::ErrorCode::NotFound)
            return removed;
        return {};
    }
    switch (v.type) {
    case ValueType::String:
    case ValueType::ExpandString:
        // The parser stores exactly one string for these types. The empty fallback serves a
        // ValueItem built by hand without any.
        return key.set_string(v.name, v.strings.empty() ? std::string() : v.strings[0], v.type);
    case ValueType::MultiString:
        return key.set_multi_string(v.name, v.strings);
    // Dword, Qword and Binary arrive as finished stored bytes and are written as they are; their
    // length is not checked here.
    default:
        return key.set(v.name, Value{v.type, v.bytes});
    }
}

} // namespace

// Works in two passes over the joined lines: drives first, then everything else in text order. The
// first failure ends the run and what was applied before it stays, as there is no rollback.
qv::Result<void> build_target(const Description& description, std::string_view prefix_text,
                              const Options& options) {
    if (prefix_text.empty())
        return qv::Error(qv::ErrorCode::Invalid, "no prefix folder given");
    stdfs::path prefix = stdfs::absolute(stdfs::path(prefix_text));
    QV_TRY(prepare_folder(prefix));

    Description all;
    if (!options.bare) {
        auto skeleton = parse_description(skeleton_description(options.user));
        if (!skeleton)
            return qv::Error(skeleton.error().code(), "skeleton: " + skeleton.error().message());
        all = std::move(*skeleton);
    }
    // The skeleton's lines come first, so the description can overwrite its files and values or
    // delete its keys.
    all.lines.insert(all.lines.end(), description.lines.begin(), description.lines.end());

    // Drives first: every later path is resolved through them.
    QV_TRY(link_drive(prefix, 'C', "../drive_c"));
    QV_TRY(link_drive(prefix, 'Z', "/"));
    // Drive lines take effect before all others wherever they stand, so a file on D: may come
    // above the line that defines D:.
    for (const auto& line : all.lines) {
        if (const auto* d = std::get_if<DriveItem>(&line.item)) {
            // The folder is made before its link. From dosdevices, "../cdrom" leads to the cdrom
            // folder in the prefix.
            auto made = make_folders((prefix / d->folder).string());
            if (made)
                made = link_drive(prefix, d->letter, "../" + d->folder);
            if (!made)
                return at_line(line.number, made.error());
        }
    }

    auto opened = target::Target::open(prefix.string());
    if (!opened)
        return opened.error();
    // The target is moved into the resolver, so the registry must be opened from
    // resolver.target(); opened is no longer usable.
    path::Resolver resolver(std::move(*opened));
    auto reg = Registry::open(resolver.target());
    if (!reg)
        return reg.error();

    for (const auto& line : all.lines) {
        // Starts as success. A DriveItem matches no branch below and so passes through, having
        // been handled in the first pass.
        qv::Result<void> done;
        if (const auto* f = std::get_if<FolderItem>(&line.item)) {
            auto host = host_path(resolver, f->path);
            done = host ? make_folders(*host) : qv::Result<void>(host.error());
        } else if (const auto* file = std::get_if<FileItem>(&line.item)) {
            auto host = host_path(resolver, file->path);
            if (!host) {
                done = host.error();
            } else if (file->kind == FileItem::Kind::Copy) {
                // The source is a host path and does not go through the resolver. An absolute one
                // is taken as written, a relative one below source_folder.
                stdfs::path source(file->data);
                if (source.is_relative())
                    source = stdfs::path(options.source_folder) / source;
                auto bytes = qv::platform::read_regular_file(source.string());
                done = bytes ? write_file(resolver, file->path, *host, *bytes, false)
                             : qv::Result<void>(bytes.error());
            } else {
                done = write_file(resolver, file->path, *host, file->data,
                                  file->kind == FileItem::Kind::AppendLine);
            }
        } else if (const auto* k = std::get_if<KeyItem>(&line.item)) {
            if (k->remove) {
                // Deleting a key that does not exist is the wanted end state, so NotFound becomes
                // success.
                done = reg->delete_tree(k->root, k->path);
                if (!done && done.error().code() == qv::ErrorCode::NotFound)
                    done = {};
            } else {
                auto key = reg->create_key(k->root, k->path);
                done = key ? qv::Result<void>() : qv::Result<void>(key.error());
            }
        } else if (const auto* v = std::get_if<ValueItem>(&line.item)) {
            done = apply_value(*reg, *v);
        }
        if (!done)
            return at_line(line.number, done.error());
    }
    return {};
}

} // namespace targetgen
