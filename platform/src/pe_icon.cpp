// WARNING: system headers live in the platform layer only.
#include "platform/pe_icon.h"

#include "pe_resource.h"
#include "support/byte_order.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const uint8_t* best = nullptr;
    int best_distance = 0, best_bits = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = group_bytes.data() + 6 + i * 14;
        const int width = e[0] == 0 ? 256 : e[0];
        const int distance = std::abs(width - size);
        const int bits = LoadLe16(e + 6);
        if (best == nullptr || distance < best_distance || (distance == best_distance && bits > best_bits)) {
            best = e;
            best_distance = distance;
            best_bits = bits;
        }
    }
    if (best == nullptr)
        return Error(ErrorCode::NotFound, "PE file with an empty icon group");
    auto icons = QV_TRY(image.type_directory(kRtIcon));
    if (!icons)
        return Error(ErrorCode::Format, "PE file: icon group without icons");
    auto member = QV_TRY(image.id_subdirectory(*icons, LoadLe16(best + 12)));
    if (!member)
        return Error(ErrorCode::Format, "PE file: icon group names a missing icon");
    const uint64_t member_entry = QV_TRY(image.language_data_entry(*member, kEnglishUs));
    const auto bits = QV_TRY(image.data(member_entry, kMaxImage));
    // A one-image .ico: ICONDIR, one ICONDIRENTRY (the group's entry, its size and offset set), the image.
    std::vector<uint8_t> ico(22);
    ico[2] = 1;
    ico[4] = 1;
    std::copy(best, best + 8, ico.begin() + 6);
    StoreLe32(ico.data() + 14, static_cast<uint32_t>(bits.size()));
    StoreLe32(ico.data() + 18, 22);
    ico.insert(ico.end(), bits.begin(), bits.end());
    return ico;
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
