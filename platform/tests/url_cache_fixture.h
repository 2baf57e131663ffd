/*
 * Turns plain field values into the bytes of one index, so a test can state its entries and then
 * read or damage the result. Build writes the header, reserves the hash table and appends the
 * records, then fills the hash entries, the block bitmap and the totals, because those need the
 * records' final places. It leaves those places in offsets, which tests use to find the bytes to
 * change or compare, so offsets must be read after Build.
 */
#pragma once

// Makes URL cache index files for tests, in the layout docs/formats.md gives ("URL cache index"): a header
// with the cache's sub-folders, one hash table, then one record per entry.
//
//     qv_test::UrlCacheIndex index;
//     index.folders = {"Q1W2E3R4"};
//     index.records.push_back({"Cookie:kim@example.com/", "kim@example[1].txt", kCookieEntry});
//     index.records.push_back(qv_test::UrlCacheRecord("Visited: kim@http://a/", "", kHistory).Title(u"A"));
//     std::string bytes = index.Build();

#include "support/byte_order.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv_test {

struct UrlCacheRecord {
    std::string url;
    std::string file;      // empty: no cached file
    uint32_t type = 0x1;   // normal entry
    int folder = -1;       // index into the sub-folders; -1 the container's own folder
    uint64_t modified = 0; // FILETIME
    uint64_t accessed = 0;
    uint32_t expires = 0; // FAT date and time
    std::u16string title; // written as the title property when not empty

    UrlCacheRecord(std::string url_, std::string file_ = {}, uint32_t type_ = 0x1, int folder_ = -1)
        : url(std::move(url_)), file(std::move(file_)), type(type_), folder(folder_) {}
    // The setters change the record in place and return it, so calls can be chained on a
    // temporary. That temporary ends with the full expression, so the chain's result has to be
    // copied there, as push_back does.
    UrlCacheRecord& Modified(uint64_t t) { return modified = t, *this; }
    UrlCacheRecord& Accessed(uint64_t t) { return accessed = t, *this; }
    UrlCacheRecord& Expires(uint32_t fat) { return expires = fat, *this; }
    UrlCacheRecord& Title(std::u16string t) { return title = std::move(t), *this; }
};

struct UrlCacheIndex {
    // The 27 characters and one zero byte reach exactly to 0x1C, where the file size is stored; a
    // longer text would be partly overwritten by it.
    std::string signature = "Client UrlCache MMF Ver 5.2";
    std::vector<std::string> folders;
    std::vector<UrlCacheRecord> records;

    // The offset each record was written at (filled by Build).
    mutable std::vector<uint32_t> offsets;

    std::string Build() const {
        // The hash table takes 32 * 0x80 = 0x1000 bytes, so the first record lands at 0x5000 and
        // the table has room for (0x1000 - 16) / 8 = 510 entries.
        constexpr uint32_t kBlock = 0x80, kFirst = 0x4000, kHashBlocks = 32;
        std::string out(kFirst, '\0');
        // Looks up the place in out on each call, so it keeps working after out has grown. The
        // four bytes must already exist.
        auto put32 = [&](size_t at, uint32_t v) {
            qv::StoreLe32(reinterpret_cast<unsigned char*>(&out[at]), v);
        };
        auto put64 = [&](size_t at, uint64_t v) {
            put32(at, static_cast<uint32_t>(v));
            put32(at + 4, static_cast<uint32_t>(v >> 32));
        };
        out.replace(0, signature.size(), signature);
        put32(0x20, kFirst);
        put32(0x48, static_cast<uint32_t>(folders.size()));
        for (size_t i = 0; i < folders.size(); ++i) {
            uint32_t files = 0;
            // Adds one per match. A record without a cached file, or in the container's own folder
            // (-1), counts for no sub-folder.
            for (const auto& r : records)
                files += r.folder == static_cast<int>(i) && !r.file.empty();
            put32(0x4C + i * 12, files);
            // As many bytes are replaced as inserted, so a short name keeps its zero padding and
            // nothing behind it shifts. Up to (0x250 - 0x4C) / 12 = 43 folders fit before the
            // bitmap.
            out.replace(0x4C + i * 12 + 4, std::min<size_t>(folders[i].size(), 8), folders[i].substr(0, 8));
        }

        // The hash table, filled once the records' places are known.
        out.append(kHashBlocks * kBlock, '\0');
        out.replace(kFirst, 4, "HASH");
        put32(kFirst + 4, kHashBlocks);
        offsets.clear();
        for (const auto& r : records) {
            std::string record(0x68, '\0');
            const size_t url_at = record.size();
            record += r.url + '\0';
            // Zero means no file: a real offset is past the 0x68 bytes of the fixed part.
            size_t file_at = 0;
            if (!r.file.empty()) {
                file_at = record.size();
                record += r.file + '\0';
            }
            size_t data_at = 0, data_size = 0;
            if (!r.title.empty()) {
                while (record.size() % 4)
                    record.push_back('\0');
                data_at = record.size();
                std::string data(8, '\0');
                data[0] = 0x10;
                data[1] = 0x1F;
                // Counted in bytes with the closing zero: 7 UTF-16 units give (7 + 1) * 2 = 16,
                // and data_size becomes 8 + 16 = 24.
                const uint32_t bytes = static_cast<uint32_t>((r.title.size() + 1) * 2);
                for (int i = 0; i < 4; ++i)
                    data[4 + static_cast<size_t>(i)] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
                for (char16_t c : r.title + u'\0') {
                    data.push_back(static_cast<char>(c & 0xFF));
                    data.push_back(static_cast<char>(c >> 8));
                }
                data_size = data.size();
                record += data;
            }
            // Rounds up to whole blocks: 147 bytes take (147 + 127) / 128 = 2. The padding keeps
            // the next record on a block boundary, as the bitmap's numbering needs.
            const uint32_t blocks = static_cast<uint32_t>((record.size() + kBlock - 1) / kBlock);
            record.resize(blocks * kBlock, '\0');
            const size_t at = out.size();
            out += record;
            offsets.push_back(static_cast<uint32_t>(at));
            out.replace(at, 4, "URL ");
            put32(at + 4, blocks);
            put64(at + 0x08, r.modified);
            put64(at + 0x10, r.accessed);
            put32(at + 0x18, r.expires);
            put32(at + 0x34, static_cast<uint32_t>(url_at));
            out[at + 0x38] = static_cast<char>(r.folder < 0 ? 0xFE : r.folder);
            put32(at + 0x3C, static_cast<uint32_t>(file_at));
            put32(at + 0x40, r.type);
            put32(at + 0x44, static_cast<uint32_t>(data_at));
            put32(at + 0x48, static_cast<uint32_t>(data_size));
        }
        for (size_t i = 0; i < offsets.size(); ++i) {
            // Multiples of 0x40 from 0x100 up, so a live entry differs from the value 1 that the
            // tests expect in a freed one.
            put32(kFirst + 16 + i * 8, static_cast<uint32_t>(0x100 + i * 0x40));
            put32(kFirst + 16 + i * 8 + 4, offsets[i]);
        }
        const uint32_t blocks = static_cast<uint32_t>((out.size() - kFirst) / kBlock);
        // Blocks are numbered from kFirst, so the hash table's own 32 come first: the record at
        // 0x5000 is block 32, bit 0 of byte 0x254.
        for (uint32_t b = 0; b < blocks; ++b)
            out[0x250 + b / 8] = static_cast<char>(out[0x250 + b / 8] | (1 << (b % 8)));
        put32(0x1C, static_cast<uint32_t>(out.size()));
        put32(0x24, blocks);
        put32(0x28, blocks);
        return out;
    }
};

} // namespace qv_test
