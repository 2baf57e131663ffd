#pragma once

// Windows system trees and pattern databases for the full-scan benchmarks.
//
//     bench::MakeScanTree("build/default/wine-prefix", "/tmp/qv-scan-trees/20000", 20000);
//     auto files = bench::DriveFiles("/tmp/qv-scan-trees/20000");
//     bench::WriteFile(db, bench::ScanDatabase(files, 10000));
//
// A generated tree is a copy of a prefix Wine made (its registry, links and drive C), with empty files
// added until drive C holds the asked number: a large system folder, many small component folders,
// programs of a few hundred vendors, and caches of a hundred files a folder. The same count gives the
// same tree.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace stdfs = std::filesystem;

// The regular files of a prefix's drive C as Windows paths ("C:\windows\win.ini"), sorted; links are not
// followed.
inline std::vector<std::string> DriveFiles(const stdfs::path& prefix) {
    std::vector<std::string> files;
    const stdfs::path driveC = prefix / "drive_c";
    for (const auto& entry : stdfs::recursive_directory_iterator(driveC))
        if (entry.is_regular_file() && !entry.is_symlink()) {
            std::string windows = "C:\\" + stdfs::relative(entry.path(), driveC).string();
            std::replace(windows.begin(), windows.end(), '/', '\\');
            files.push_back(std::move(windows));
        }
    std::sort(files.begin(), files.end());
    return files;
}

inline void WriteFile(const stdfs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Makes dest a copy of the prefix with drive C grown to `files` regular files; does nothing when dest
// already holds that tree. Throws when it cannot.
inline void MakeScanTree(const stdfs::path& prefix, const stdfs::path& dest, std::size_t files) {
    const stdfs::path ready = dest / ".qv-scan-tree";
    if (stdfs::exists(ready))
        return;
    stdfs::remove_all(dest);
    stdfs::create_directories(dest.parent_path());
    stdfs::copy(prefix, dest, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    const std::size_t have = DriveFiles(dest).size();
    if (files <= have)
        throw std::runtime_error("the prefix already holds more files than asked for");
    const std::size_t add = files - have;
    const stdfs::path driveC = dest / "drive_c";
    static const char* const kExtensions[] = {"dll", "exe", "dat", "txt", "ini", "sys", "xml", "ico"};
    std::size_t made = 0;
    auto make = [&](const stdfs::path& folder, const std::string& stem) {
        stdfs::create_directories(folder);
        const stdfs::path file = folder / (stem + "." + kExtensions[made % 8]);
        if (std::FILE* f = std::fopen(file.c_str(), "wb"))
            std::fclose(f);
        else
            throw std::runtime_error("cannot make " + file.string());
        ++made;
    };
    char name[64];
    // A tenth in one large system folder, a tenth in component folders of 8 files.
    for (std::size_t i = 0; i < add / 10; ++i) {
        std::snprintf(name, sizeof name, "gen%05zu", i);
        make(driveC / "windows" / "system32", name);
    }
    for (std::size_t i = 0; made < add / 5; ++i) {
        std::snprintf(name, sizeof name, "x86_component%04zu_%08zx", i / 8,
                      (i / 8) * 2654435761u % 0xffffffffu);
        const stdfs::path folder = driveC / "windows" / "winsxs" / name;
        std::snprintf(name, sizeof name, "Part%zu", i % 8);
        make(folder, name);
    }
    // Three fifths in programs: vendors of up to 12 products of up to 8 folders of 40 files.
    for (std::size_t i = 0; made < add * 4 / 5; ++i) {
        char vendor[32], product[32], folder[32];
        std::snprintf(vendor, sizeof vendor, "Vendor%03zu", i / (40 * 8 * 12));
        std::snprintf(product, sizeof product, "Product %02zu", i / (40 * 8) % 12);
        std::snprintf(folder, sizeof folder, "folder%zu", i / 40 % 8);
        std::snprintf(name, sizeof name, "File%05zu", i);
        make(driveC / "Program Files" / vendor / product / folder, name);
    }
    // The rest in caches of a hundred files a folder.
    for (std::size_t i = 0; made < add; ++i) {
        std::snprintf(name, sizeof name, "%03zu", i / 100);
        const stdfs::path folder = driveC / "ProgramData" / "Cache" / name;
        std::snprintf(name, sizeof name, "entry%05zu", i);
        make(folder, name);
    }
    WriteFile(ready, std::to_string(files) + "\n");
}

// A pattern database of `sections` sections as a large real one is: section i names an absent program and
// library of its own and a file of drive C (spread evenly over the files while there are fewer sections
// than files, else the first ones), a registry key that is not there, and every tenth a digest rule over
// an absent file.
inline std::string ScanDatabase(const std::vector<std::string>& treeFiles, std::size_t sections) {
    std::string text;
    text.reserve(sections * 200);
    for (std::size_t i = 0; i < sections; ++i) {
        const std::string n = std::to_string(i);
        text += "[Adware.Bench" + n + "]\n";
        text += "F=$PROGRAMDIR\\Bench" + n + "\\bench" + n + ".exe|$SYSDIR\\bench" + n + ".dll";
        const std::size_t file = sections <= treeFiles.size() ? i * treeFiles.size() / sections : i;
        if (file < treeFiles.size())
            text += "|" + treeFiles[file];
        text += "\nR=hklm\\software\\bench" + n + "\n";
        if (i % 10 == 0)
            text += "MD5_SF=$WINDIR\\bench" + n + ".sys\nMD5=0123456789ABCDEF0123456789ABCDEF\nSZ=4096\n";
    }
    return text;
}

} // namespace bench
