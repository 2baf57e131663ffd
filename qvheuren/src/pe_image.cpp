#include "qvheuren/pe_image.h"

#include "support/pe_header.h"
#include "support/regular_file.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace qvheuren {

namespace {

// Where the section table of a PE32 image with the standard optional header begins (0xF8). The marks are
// read at fixed places: the file header's own optional header size is not consulted.
constexpr std::uint64_t kFirstSectionFromPeHeader =
    qv::pe::kSignatureSize + qv::pe::kFileHeaderSize + qv::pe::kOptionalHeader32Size;
constexpr std::uint64_t kAspackFromPeHeader = 0x239;
constexpr std::uint64_t kUpxOffset = 0x3E0;
constexpr std::uint64_t kFsgOffset = 0x14;
constexpr std::uint64_t kNspackOffset = 0x35;

} // namespace

void CPeImage::Release() {
    m_block.reset();
    m_image_size = 0;
    m_mz = false;
}

qv::Result<void> CPeImage::LoadFile(std::string_view path, std::uint32_t max_size) {
    Release();
    // Opened without waiting and judged on the descriptor: a FIFO or device in the file's place is refused
    // instead of hanging the scan.
    qv::RegularFile file = QV_TRY(qv::RegularFile::Open(std::string(path)));
    const std::uint64_t size = file.Size();
    if (size == 0)
        return qv::Error(qv::ErrorCode::Format, "empty file");
    // The size may have grown since the caller looked: never read more than the caller allows.
    if (size > max_size)
        return qv::Error(qv::ErrorCode::OutOfRange, "file larger than the limit");

    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
    if (!block)
        return qv::Error(qv::ErrorCode::NoMemory, "no memory for the image");
    auto got = file.ReadFull(block.get(), static_cast<std::size_t>(size));
    if (!got)
        return qv::Error(qv::ErrorCode::Io, "cannot read " + std::string(path));
    // A file cut short since it was opened holds only what was read.
    auto read = static_cast<std::uint32_t>(*got);
    if (!qv::pe::HasMzSignature({block.get(), read}))
        return qv::Error(qv::ErrorCode::Format, "not an MZ image");

    m_block = std::move(block);
    m_image_size = read;
    m_mz = true;
    return {};
}

qv::Result<void> CPeImage::LoadImage(std::span<const std::uint8_t> bytes) {
    Release();
    if (bytes.empty())
        return qv::Error(qv::ErrorCode::Format, "empty image");
    if (bytes.size() > UINT32_MAX)
        return qv::Error(qv::ErrorCode::OutOfRange, "image larger than 4 GiB");
    if (!qv::pe::HasMzSignature(bytes))
        return qv::Error(qv::ErrorCode::Format, "not an MZ image");
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes.size()]);
    if (!block)
        return qv::Error(qv::ErrorCode::NoMemory, "no memory for the image");
    std::memcpy(block.get(), bytes.data(), bytes.size());
    m_block = std::move(block);
    m_image_size = static_cast<std::uint32_t>(bytes.size());
    m_mz = true;
    return {};
}

CPeImage::Match CPeImage::BytesAt(std::uint64_t offset, std::string_view mark) const {
    // 64-bit offsets: an offset taken from the file plus a fixed distance cannot wrap.
    if (offset > m_image_size || mark.size() > m_image_size - offset)
        return Match::Outside;
    return std::memcmp(m_block.get() + offset, mark.data(), mark.size()) == 0 ? Match::Yes : Match::No;
}

std::optional<std::uint64_t> CPeImage::PeHeaderOffset() const {
    auto offset = qv::pe::ReadPeOffset({m_block.get(), m_image_size});
    if (!offset)
        return std::nullopt;
    return *offset;
}

CPeImage::Match CPeImage::FirstSectionNameBegins(std::string_view prefix) const {
    auto pe_header = PeHeaderOffset();
    if (!pe_header)
        return Match::Outside;
    return BytesAt(*pe_header + kFirstSectionFromPeHeader, prefix);
}

PackerCode CPeImage::IdentifyPacker() const {
    if (!m_mz || !m_block)
        return PackerCode::None;

    Match upx = BytesAt(kUpxOffset, "UPX");
    if (upx == Match::Outside)
        return PackerCode::None;
    if (upx == Match::Yes) {
        Match named = FirstSectionNameBegins("UPX");
        if (named == Match::Outside)
            return PackerCode::None;
        return named == Match::Yes ? PackerCode::UpxNamed : PackerCode::Upx;
    }

    // Every fixed offset below 0x3E0 lies inside an image that held the UPX mark's place.
    if (BytesAt(kFsgOffset, "FSG") == Match::Yes)
        return PackerCode::Fsg;

    Match nsp_section = FirstSectionNameBegins(".nsp");
    if (nsp_section == Match::Outside)
        return PackerCode::None;
    if (BytesAt(kNspackOffset, "nspack") == Match::Yes && nsp_section == Match::No)
        return PackerCode::Nspack;
    if (nsp_section == Match::Yes)
        return PackerCode::NspackNamed;

    // PeHeaderOffset is known to be inside the image here: the section name was read past it.
    Match aspack = BytesAt(*PeHeaderOffset() + kAspackFromPeHeader, "aspack");
    if (aspack == Match::Outside)
        return PackerCode::None;
    if (aspack == Match::Yes)
        return PackerCode::Aspack;

    if (BytesAt(0, "MZKERNEL32.DLL") == Match::Yes)
        return PackerCode::KernelStub;
    return PackerCode::None;
}

} // namespace qvheuren
