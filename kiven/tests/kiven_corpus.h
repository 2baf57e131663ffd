#pragma once

// A generated corpus and signature database for comparing the engine with the matcher library's own
// command-line scanner, shared by the comparison test and the benchmark.

#include "kiven_test_util.h"

#include <random>
#include <string>
#include <vector>

namespace kiven_test {

struct CCorpusFile {
    fs::path path;
    std::uint64_t size = 0;
};

// Byte-signature lines in the engine's syntax, each planted in some files of the corpus, with level
// fields, a name marker and forms the engine skips.
inline std::string corpus_ndb_text() {
    return "Corpus.Plain [KIV]:0:*:" + hex("plain-signature-one") + "\n" + "Corpus.Wild:0:*:" + hex("wild") +
           "????" + hex("card-sig") + "(41|42)" + hex("end") + "\n" + "Corpus.Gap:0:*:" + hex("gap-left") +
           "{4-12}" + hex("gap-right") + "\n" + "Corpus.Star:0:*:" + hex("star-left") + "*" +
           hex("star-right") + ":10:40\n" + "Corpus.Offset:0:16:" + hex("at-sixteen") + "\n" +
           "Corpus.Eof:0:EOF-32,16:" + hex("near-the-end") + "\n" + "Corpus.Skipped:0:*:" + hex("noise-") +
           ":24\n" + // the engine's level is below 24
           "Corpus.Target7:7:*:" + hex("noise-") + "\n" + "Corpus.Eicar:0:*:" + hex(eicar()) + "\n" +
           "Corpus.Unpacked:1:*:66ac79f9ba3100780dad50\n";
}

// Section-digest lines: the first 512 bytes of clam.exe are its one section.
inline std::string corpus_md5_text() {
    std::string digest = run("head -c 512 " + (kTestFiles / "clam.exe").string() + " | md5sum | cut -c1-32");
    if (!digest.empty())
        digest.pop_back();
    return "Corpus.Section:" + digest + ":512\nCorpus.Other:00112233445566778899aabbccddeeff:512\n";
}

// `count` random plain signatures that match nothing in the corpus (noise bytes are 20 to 219).
inline std::string filler_ndb_text(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        std::string bytes(12, '\0');
        bytes[0] = static_cast<char>(0xF0 | (generator() & 0x0F));
        for (std::size_t b = 1; b < bytes.size(); ++b)
            bytes[b] = static_cast<char>(generator());
        text += "Filler." + std::to_string(i) + ":0:*:" + hex(bytes) + "\n";
    }
    return text;
}

// The engine's databases in the command-line scanner's syntax: levels applied, skipped lines dropped,
// the digest lines' fields reordered, and the engine's module settings for unpacking.
inline void write_scanner_database(const std::string& ndb, const std::string& md5, const fs::path& folder) {
    std::string out_ndb, out_mdb;
    std::istringstream ndb_lines(ndb), md5_lines(md5);
    for (std::string line; std::getline(ndb_lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');)
            fields.push_back(field);
        if (fields.size() < 4 || std::stoul(fields[1]) >= 7)
            continue;
        if (fields.size() > 4 && !fields[4].empty() && std::stoul(fields[4]) > 23)
            continue;
        if (fields.size() > 5 && !fields[5].empty() && std::stoul(fields[5]) < 23)
            continue;
        out_ndb += fields[0].substr(0, fields[0].find(" [KIV]")) + ":" + fields[1] + ":" + fields[2] + ":" +
                   fields[3] + "\n";
    }
    for (std::string line; std::getline(md5_lines, line);) {
        std::size_t first = line.find(':'), second = line.rfind(':');
        out_mdb += line.substr(second + 1) + ":" + line.substr(first + 1, second - first - 1) + ":" +
                   line.substr(0, first) + "\n";
    }
    fs::create_directories(folder);
    write_file(folder / "corpus.ndb", out_ndb);
    write_file(folder / "corpus.mdb", out_mdb);
    write_file(folder / "corpus.cfg", "PE:0x000fd87f\nARCHIVE:0x00000002\n");
}

// The scanner's command for `target` (a file or a folder) with the settings the engine uses.
inline std::string scanner_command(const fs::path& database, const fs::path& target) {
    return "clamscan --no-summary --infected -r -d " + database.string() +
           " --disable-cache --heuristic-alerts=no --scan-mail=no --scan-ole2=no --scan-pdf=no"
           " --scan-html=no --scan-swf=no --scan-xmldocs=no --scan-hwp3=no --scan-onenote=no --scan-image=no"
           " --max-filesize=2000M --max-scansize=4000M --max-ziptypercg=4000M --max-embeddedpe=10M " +
           target.string() + " 2>/dev/null";
}

// `count` files of noise (1 to 64 KiB) of which some hold a signature, plus copies of the packed test
// executables and the EICAR string.
inline std::vector<CCorpusFile> make_corpus(const fs::path& folder, std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    const char* packed[] = {"clam.exe",        "clam-upx.exe",    "clam-fsg.exe",    "clam-upack.exe",
                            "clam-wwpack.exe", "clam-aspack.exe", "clam-petite.exe", "clam-mew.exe",
                            "clam.zip",        "clam.exe.bz2"};
    std::vector<CCorpusFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t size = 1024 + generator() % (63 * 1024);
        std::string bytes = noise(size, static_cast<unsigned>(generator()));
        auto plant = [&](const std::string& what, std::size_t at) {
            at = std::min(at, bytes.size() - what.size());
            bytes.replace(at, what.size(), what);
        };
        std::size_t anywhere = generator() % (size - 64);
        switch (i % 16) {
        case 0:
            plant("plain-signature-one", anywhere);
            break;
        case 1:
            plant(std::string("wild\x01\x02") + "card-sigBend", anywhere);
            break;
        case 2:
            plant("gap-left12345678gap-right", anywhere);
            break;
        case 3:
            plant("gap-left12345678901234gap-right", anywhere); // a gap of 14 is too long
            break;
        case 4:
            plant("star-left", anywhere / 2);
            plant("star-right", anywhere / 2 + 100);
            break;
        case 5:
            plant("at-sixteen", i % 32 == 5 ? 16 : 17);
            break;
        case 6:
            plant("near-the-end", size - 40 + (i % 3) * 12);
            break;
        case 7:
            bytes = read_file(kTestFiles / packed[(i / 16) % std::size(packed)]);
            break;
        case 8:
            plant(eicar(), anywhere);
            break;
        default:
            break;
        }
        fs::path path = folder / ("f" + std::to_string(i / 500)) / ("file" + std::to_string(i) + ".bin");
        write_file(path, bytes);
        files.push_back({path, bytes.size()});
    }
    return files;
}

} // namespace kiven_test
