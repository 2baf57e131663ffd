#pragma once

// CHashCalculator: the checksum or digest of a text or of a file, as hexadecimal text in one of
// four layouts.
//
//     CHashCalculator hash;
//     hash.SetAlgorithm(HashAlgorithm::Md5);
//     hash.SetOutputFormat(HashOutputFormat::Upper);
//     hash.SetInputKind(HashInputKind::File);
//     hash.SetFileName("/prefix/drive_c/windows/notepad.exe");
//     CTextString md5 = hash.Calculate();      // "D41D8CD9..." or "" when the file is unreadable
//
// A file that cannot be opened or read gives the empty text (CRC-32: "00000000" when it cannot be
// opened); so does an empty file for MD5.

#include "support/text_string.h"

#include <cstdint>

enum class HashAlgorithm : std::int32_t {
    Crc32 = 1,
    Gost = 2, // GOST R 34.11-94
    Md2 = 3,
    Md4 = 4,
    Md5 = 5,
    Sha1 = 6,
    Sha2 = 7, // SHA-256, or SHA-384/512 by the SHA-2 size
};

enum class HashOutputFormat : std::int32_t {
    Lower = 1,       // "a1b2c3"
    LowerSpaced = 2, // "a1 b2 c3 " (a blank after every pair, the last one included)
    Upper = 3,       // "A1B2C3"
    UpperSpaced = 4, // "A1 B2 C3 "
};

enum class HashInputKind : std::int32_t {
    Text = 1,
    File = 2,
};

class CHashCalculator {
public:
    CHashCalculator() = default;
    virtual ~CHashCalculator() = default;

    // Stored unchecked; a number outside 1-7 makes Calculate return the empty text.
    void SetAlgorithm(std::int32_t algorithm) { m_algorithm = algorithm; }
    void SetAlgorithm(HashAlgorithm algorithm) { SetAlgorithm(static_cast<std::int32_t>(algorithm)); }
    // 1-4 stored; anything else stored as 1.
    void SetOutputFormat(std::int32_t format);
    void SetOutputFormat(HashOutputFormat format) { SetOutputFormat(static_cast<std::int32_t>(format)); }
    // 1 or 2 stored; anything else stored as 1.
    void SetInputKind(std::int32_t kind);
    void SetInputKind(HashInputKind kind) { SetInputKind(static_cast<std::int32_t>(kind)); }
    void SetFileName(const char* path) { m_fileName = path; }
    // The input of input kind 1 (empty until set).
    void SetText(const char* text) { m_text = text; }

    // The digest of the text or file as hexadecimal text, two digits per byte, byte 0 first.
    CTextString Calculate();

private:
    void CalculateDigits();
    void AppendDigest(const unsigned char* digest, std::size_t size);

    CTextString m_text;
    std::int32_t m_algorithm = 6;
    CTextString m_fileName;
    std::int32_t m_outputFormat = 1;
    std::int32_t m_inputKind = 1;
    std::int32_t m_sha2Bits = 256;
    CTextString m_result;
};
