/*
 * Registers a device object under a name, opens it by path and sends it control codes. A table
 * pairs spellings of the path with success or an expected error. The code after it shows what a
 * second registration of the same name and the end of the first one do to new opens and to a
 * handle already open. EchoDevice puts the code and the input in its answer, so the tests can see
 * that both arrived.
 */
#include "platform/service.h"

#include <gtest/gtest.h>

namespace service = qv::platform::service;

namespace {

// Echoes its input after the code, cut to the caller's buffer.
class EchoDevice : public service::Device {
public:
    qv::Result<std::string> control(std::uint32_t code, std::string_view input,
                                    std::size_t output_size) override {
        if (code == 0)
            return qv::Error(qv::ErrorCode::Invalid, "unknown control code");
        std::string out = std::to_string(code) + ":" + std::string(input);
        // With code 12, input "abcdef" and size 5, the nine characters of "12:abcdef" become
        // "12:ab". Taking the minimum matters, as resize would otherwise pad a short answer with
        // NULs.
        out.resize(std::min(out.size(), output_size));
        return out;
    }
};

} // namespace

TEST(ServiceDevice, OpensByEitherNameFormWhileRegistered) {
    auto device = std::make_shared<EchoDevice>();
    auto reg = service::register_device("ZarazFilter", device);
    ASSERT_TRUE(reg);

    struct Row {
        std::string path;
        qv::ErrorCode error; // Io stands for "opens"
    } rows[] = {
        {"\\\\.\\ZarazFilter", qv::ErrorCode::Io},         {"\\\\.\\Global\\ZarazFilter", qv::ErrorCode::Io},
        {"\\\\.\\GLOBAL\\zarazfilter", qv::ErrorCode::Io}, {"\\\\?\\ZARAZFILTER", qv::ErrorCode::Io},
        {"\\\\.\\Other", qv::ErrorCode::NotFound},         {"\\\\.\\Global\\", qv::ErrorCode::Invalid},
        {"\\\\.\\a\\ZarazFilter", qv::ErrorCode::Invalid}, {"ZarazFilter", qv::ErrorCode::Invalid},
        {"C:\\ZarazFilter", qv::ErrorCode::Invalid},       {"", qv::ErrorCode::Invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto handle = service::open_device(row.path);
        if (row.error == qv::ErrorCode::Io) {
            ASSERT_TRUE(handle) << handle.error().message();
            auto answer = handle->control(7, "ping", 64);
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, "7:ping");
        } else {
            ASSERT_FALSE(handle);
            EXPECT_EQ(handle.error().code(), row.error);
        }
    }

    // Only the case differs from the registered name, and that counts as the same name.
    auto twice = service::register_device("zarazfilter", device);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().code(), qv::ErrorCode::Exists);
    EXPECT_FALSE(service::register_device("a\\b", device));

    // An open handle outlives the registration; new opens fail.
    auto handle = service::open_device("\\\\.\\ZarazFilter");
    ASSERT_TRUE(handle);
    { auto gone = std::move(*reg); }
    // The registration moved into gone ended at the closing brace above, which is what frees the
    // name.
    EXPECT_EQ(service::open_device("\\\\.\\ZarazFilter").error().code(), qv::ErrorCode::NotFound);
    auto cut = handle->control(12, "abcdef", 5);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, "12:ab");
    EXPECT_FALSE(handle->control(0, "", 5));
}
