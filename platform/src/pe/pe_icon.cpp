// WARNING: system headers live in the platform layer only.
#include "platform/pe_icon.h"

#include "pe_resource.h"
#include "support/byte_order.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::platform::pe_icon {

namespace {

using pe_resource::Image;

constexpr uint32_t kRtIcon = 3;
constexpr uint32_t kRtGroupIcon = 14;
constexpr uint16_t kEnglishUs = 0x409;
// One icon image: a 256 x 256 image of 32 bits with its mask is some 270 KB; nothing real is larger.
constexpr uint64_t kMaxImage = 1 << 20;
// A group directory: 6 bytes and 14 a member, counted in 16 bits.
constexpr uint64_t kMaxGroup = 6 + 14 * 0xFFFF;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct Shape {
    int width = 0, height = 0, bits = 0, colours = 0;
};

uint64_t row_bytes(uint64_t width, uint64_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// What an icon image is, from its own header: a PNG, or the twice-high DIB (colour rows, then mask rows)
// whose palette and rows its bytes hold. Nothing for anything else: the image goes to an image decoder
// that must not be handed a header promising more than is there.
std::optional<Shape> shape_of(std::span<const uint8_t> image) {
    if (image.size() >= 24 && std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.begin())) {
        if (std::memcmp(image.data() + 12, "IHDR", 4) != 0)
            return std::nullopt;
        const uint32_t w = LoadBe32(image.data() + 16), h = LoadBe32(image.data() + 20);
        if (w == 0 || h == 0 || w > 256 || h > 256)
            return std::nullopt;
        return Shape{static_cast<int>(w), static_cast<int>(h), 32, 0};
    }
    if (image.size() < 40 || LoadLe32(image.data()) != 40)
        return std::nullopt;
    const auto width = static_cast<int32_t>(LoadLe32(image.data() + 4));
    const auto height2 = static_cast<int32_t>(LoadLe32(image.data() + 8));
    const uint16_t planes = LoadLe16(image.data() + 12);
    const uint16_t bits = LoadLe16(image.data() + 14);
    const uint32_t compression = LoadLe32(image.data() + 16);
    const uint32_t used = LoadLe32(image.data() + 32);
    if (width <= 0 || width > 256 || height2 <= 0 || height2 % 2 != 0 || height2 / 2 > 256 || planes != 1 ||
        compression != 0)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return std::nullopt;
    const uint32_t palette = bits <= 8 ? (used != 0 ? used : 1u << bits) : used;
    if (palette > 256)
        return std::nullopt;
    const auto h = static_cast<uint64_t>(height2 / 2);
    const uint64_t need = 40 + uint64_t{palette} * 4 + row_bytes(static_cast<uint64_t>(width), bits) * h +
                          row_bytes(static_cast<uint64_t>(width), 1) * h;
    if (image.size() < need)
        return std::nullopt;
    return Shape{width, static_cast<int>(h), bits, bits <= 8 ? static_cast<int>(palette) : 0};
}

// A one-image .ico: ICONDIR, one ICONDIRENTRY stating what the image itself is, the image.
std::vector<uint8_t> ico_file(std::span<const uint8_t> image, const Shape& shape) {
    std::vector<uint8_t> ico(22);
    ico[2] = 1;                                        // an icon
    ico[4] = 1;                                        // one image
    ico[6] = static_cast<uint8_t>(shape.width & 0xFF); // 256 is written 0
    ico[7] = static_cast<uint8_t>(shape.height & 0xFF);
    ico[8] = static_cast<uint8_t>(shape.colours < 256 ? shape.colours : 0);
    ico[10] = 1;
    ico[12] = static_cast<uint8_t>(shape.bits);
    StoreLe32(ico.data() + 14, static_cast<uint32_t>(image.size()));
    StoreLe32(ico.data() + 18, 22);
    ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

struct Member {
    int width = 0;
    int bits = 0;
    uint16_t id = 0;
};

Result<std::vector<uint8_t>> first_icon(Image& image, int size) {
    QV_TRY(image.open());
    auto groups = QV_TRY(image.type_directory(kRtGroupIcon));
    if (!groups)
        return Error(ErrorCode::NotFound, "PE file without icons");
    auto group = QV_TRY(image.first_subdirectory(*groups));
    if (!group)
        return Error(ErrorCode::NotFound, "PE file without icons");
    const uint64_t group_entry = QV_TRY(image.language_data_entry(*group, kEnglishUs));
    const auto group_bytes = QV_TRY(image.data(group_entry, kMaxGroup));
    if (group_bytes.size() < 6 || LoadLe16(group_bytes.data() + 2) != 1)
        return Error(ErrorCode::Format, "PE file: broken icon group");
    const size_t count = std::min<size_t>(LoadLe16(group_bytes.data() + 4), (group_bytes.size() - 6) / 14);
    std::vector<Member> members;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = group_bytes.data() + 6 + i * 14;
        members.push_back({e[0] == 0 ? 256 : e[0], LoadLe16(e + 6), LoadLe16(e + 12)});
    }
    // Nearest the size first, the deepest colour among equals; a member missing or unsound is passed over.
    std::stable_sort(members.begin(), members.end(), [size](const Member& a, const Member& b) {
        const int da = std::abs(a.width - size), db = std::abs(b.width - size);
        return da != db ? da < db : a.bits > b.bits;
    });
    if (members.empty())
        return Error(ErrorCode::NotFound, "PE file with an empty icon group");
    auto icons = QV_TRY(image.type_directory(kRtIcon));
    if (!icons)
        return Error(ErrorCode::NotFound, "PE file: icon group without icons");
    for (const Member& m : members) {
        auto member = image.id_subdirectory(*icons, m.id);
        if (!member || !*member)
            continue;
        auto entry = image.language_data_entry(**member, kEnglishUs);
        if (!entry)
            continue;
        auto bits = image.data(*entry, kMaxImage);
        if (!bits)
            continue;
        if (auto shape = shape_of(*bits))
            return ico_file(*bits, *shape);
    }
    return Error(ErrorCode::NotFound, "PE file: no sound image in its first icon group");
}

} // namespace

Result<std::vector<uint8_t>> read(std::span<const uint8_t> file, int size) {
    MemoryBytes src(file);
    Image image(src);
    return first_icon(image, size);
}

Result<std::vector<uint8_t>> read_file(const std::string& host_path, int size) {
    // O_NONBLOCK: a FIFO planted in the tree must not stall the caller until someone writes to it.
    int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "open " + host_path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Error::from_errno(err, "stat " + host_path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error(ErrorCode::Invalid, "not a file, no icon: " + host_path);
    }
    pe_resource::FdSource src(fd, static_cast<uint64_t>(st.st_size));
    Image image(src);
    auto ico = first_icon(image, size);
    ::close(fd);
    return ico;
}

} // namespace qv::platform::pe_icon
