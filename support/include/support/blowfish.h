#pragma once

// BlowFishEnc: Blowfish in electronic-codebook mode over 8-byte blocks, the cipher of the suite's
// database containers and sealed files, with the database key builder and the 0xEF byte scrambler.
//
//     BlowFishEnc cipher;
//     cipher.SetKey("key text");
//     std::vector<std::uint8_t> sealed(BlowFishEnc::PaddedLength(text.size()));
//     std::size_t n = cipher.Encrypt(text.data(), text.size(), sealed.data());   // n == sealed.size()
//     cipher.Decrypt(sealed.data(), n, sealed.data());                            // text, then zero padding
//
//     char key[BlowFishEnc::kDatabaseKeyLength];
//     cipher.MakeDatabaseKey("pass phrase", sizeof key, key);                      // no NUL is added
//
// Byte order: each block is two 32-bit words read little-endian, the first four bytes being the left
// half. The published test vectors state big-endian halves, so for the same key and bytes this cipher's
// output differs from them by a byte swap within each word, and by nothing else.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Called with the byte offset of each block (or byte) once it is done. It may clear the cipher's
// running flag to stop the run.
using ProgressCallback = std::function<void(std::uint32_t offset)>;

// A cipher over byte buffers. Virtual slots in order: destructor, Encrypt, Decrypt.
class EncryptionInterface {
public:
    static constexpr std::size_t kKeyTextSize = 100; // 99 characters and the NUL

    EncryptionInterface() = default;
    EncryptionInterface(const EncryptionInterface&) = delete;
    EncryptionInterface& operator=(const EncryptionInterface&) = delete;

    // Zero-fills the key text.
    virtual ~EncryptionInterface();

    // Enciphers `n` bytes of `src` into `dst` (the same buffer or another one) and returns the padded
    // length, `n` rounded up to a multiple of 8; the last block is zero-padded. `dst` must hold that many.
    virtual std::size_t Encrypt(const void* src, std::size_t n, void* dst,
                                const ProgressCallback& progress = {}) = 0;

    // Deciphers `n` bytes of `src` into `dst` and returns `n`. A trailing partial block is deciphered as a
    // whole block together with the bytes that follow it in `dst`, so `dst` must hold `n` rounded up to a
    // multiple of 8. Padding is not removed.
    virtual std::size_t Decrypt(const void* src, std::size_t n, void* dst,
                                const ProgressCallback& progress = {}) = 0;

protected:
    // The text handed to the key set-up, always NUL-terminated.
    char m_keyText[kKeyTextSize] = {};
};

class BlowFishEnc : public EncryptionInterface {
public:
    static constexpr std::size_t kMaxKeyLength = kKeyTextSize - 1;
    static constexpr std::size_t kDatabaseKeyLength = 32;
    static constexpr std::uint8_t kScrambleByte = 0xEF;

    // No key schedule yet; the running flag is clear.
    BlowFishEnc();
    // Wipes and frees the key schedule; the base then wipes the key text.
    ~BlowFishEnc() override;

    // Takes at most 99 characters of `key` (up to its NUL), replaces any earlier schedule with the standard
    // Blowfish key schedule and clears the running flag. An empty or null key leaves the cipher without a
    // key and returns false: the schedule would take key bytes modulo the key length.
    bool SetKey(const char* key);
    bool HasKey() const { return m_p != nullptr; }

    // Both return 0 and leave `dst` untouched while the cipher has no key. A run stops before its next block
    // once m_running is found clear, and still returns the length it would have returned. Decrypt without
    // a callback works eight blocks at a time where the processor can, and looks at the flag before each
    // eight; a stopped Decrypt leaves `dst` past its last block as it was.
    std::size_t Encrypt(const void* src, std::size_t n, void* dst,
                        const ProgressCallback& progress = {}) override;
    std::size_t Decrypt(const void* src, std::size_t n, void* dst,
                        const ProgressCallback& progress = {}) override;

    // One 64-bit block, 16 rounds, in place. Without a key the halves are left as they are.
    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

    // `length` rounded up to the next multiple of 8; a multiple of 8 stays.
    static constexpr std::size_t PaddedLength(std::size_t length) { return (length + 7) & ~std::size_t{7}; }

    // Writes the first `n` characters (at most 32) of the database key built from `text`: the upper-case
    // MD5 hexadecimal digits of `text`, with every third character, from the first, taken from the
    // derivation table. No NUL is added. Returns 1, or 0 (output untouched) when `n` exceeds 32 or a
    // pointer is null.
    int MakeDatabaseKey(const char* text, std::size_t n, char* out) const;

    // dst[i] = src[i] ^ 0xEF for i < n (while the running flag stays set); `src` and `dst` may be the same
    // buffer. The same call scrambles and unscrambles. Returns n.
    std::size_t XorScramble(const void* src, std::size_t n, void* dst, const ProgressCallback& progress = {});

    // Set when Encrypt, Decrypt or XorScramble starts and cleared by SetKey. A progress callback or another
    // thread clears it to cancel a run; a run that ends with it still set ran to the end.
    std::atomic<bool> m_running{false};

private:
    void EncipherBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecipherBlock(std::uint32_t& left, std::uint32_t& right) const;
    void WipeSchedule();

    char m_derivationTable[kDatabaseKeyLength];
    std::unique_ptr<std::uint32_t[]> m_p; // 18 words
    std::unique_ptr<std::uint32_t[]> m_s; // S-boxes 0 to 3, 256 words each
};
