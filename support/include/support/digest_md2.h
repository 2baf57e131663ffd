#pragma once

// CMD2: the MD2 digest (RFC 1319).
//
//     CMD2 md2;
//     md2.Init();
//     md2.Update("abc", 3);
//     unsigned char digest[16];
//     md2.Final(digest);                   // the object is ready for the next message

#include <cstddef>

class CMD2 {
public:
    CMD2() { Init(); }
    virtual ~CMD2();

    void Init();
    void Update(const void* data, std::size_t size);
    // Pads, processes the checksum block, writes the digest and starts afresh.
    void Final(unsigned char digest[16]);

private:
    void Transform(const unsigned char block[16]);

    unsigned char m_state[48];
    unsigned char m_checksum[16];
    unsigned char m_buffer[16];
    std::size_t m_count; // bytes held in m_buffer
};
