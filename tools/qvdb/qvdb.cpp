// qvdb: the database builder. Packs a pattern or signature text into a database container (zip member,
// cipher, header tag) and unpacks a container back into its text.
//
//     qvdb pack patterns.txt data/qvpattern.dat
//     qvdb pack --xor patterns.txt data/qvpattern3.dat
//     qvdb unpack data/qvpattern.dat patterns.txt

#include "support/database_container.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qvdb {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The limits and defaults in this text are written by hand, while the code takes them from
// ContainerFormat, kContainerTagSize and BlowFishEnc; a change there has to be repeated here.
constexpr std::string_view kUsage = R"(usage: qvdb pack   [options] IN.txt OUT.dat
       qvdb unpack [options] IN.dat [OUT.txt]     (no OUT.txt: the text goes to standard output)
An output named - is standard output.

Packs a pattern or signature text into the database container the engines read, or unpacks one.
The container: a 30-byte header tag, a 4-byte field, then the body enciphered (Blowfish under the
database key unless told otherwise); the deciphered body is a zip archive whose member holds the text.

options:
  --xor            body XORed with 0xEF in place of Blowfish (the scrambled pattern database)
  --xor-byte HEX   body XORed with another byte, e.g. 6B
  --tag TEXT       header tag (default "sunnyGalore"); unpack compares it without regard to case
  --key TEXT       Blowfish key text in place of the database key (at most 99 characters)
  --member NAME    zip member (default "azcxncsllf.ons"); unpack finds it without regard to case
  --text-body      the body is the text itself, not a zip archive (sealed lists)
  -v, --verbose    say what was done on standard error
  -h, --help       show this help
)";

// What one command line asks for. format starts with its own defaults and options overwrite single
// fields; an absent key means the database key; paths holds the input first, then the output.
struct Options {
    std::string command;
    ContainerFormat format;
    std::optional<std::string> key;
    bool verbose = false;
    std::vector<std::string> paths;
};

// Carries a command line mistake from parse_arguments to run, which prints it with the usage. It
// does not derive from std::exception, so the handler in main would not catch it.
struct UsageError {
    std::string message;
};

// Reads one or two hexadecimal digits after an optional 0x: "6B" gives 6 * 16 + 11 = 107. A bare
// "0x" has no digits left and is refused.
std::optional<std::uint8_t> parse_hex_byte(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    // Two digits at most keep the value within 255, so the cast at the end loses nothing.
    if (text.empty() || text.size() > 2)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int digit = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint8_t>(value);
}

// Throws UsageError on anything it cannot take.
Options parse_arguments(int argc, char** argv) {
    Options options;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        throw UsageError{"no command given"};
    options.command = args[0];
    // Returns before the checks below, so a help request ignores whatever follows it. run compares
    // with the same three spellings.
    if (options.command == "-h" || options.command == "--help" || options.command == "help")
        return options;
    if (options.command != "pack" && options.command != "unpack")
        throw UsageError{"unknown command \"" + options.command + "\""};

    bool endOfOptions = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Takes the argument after the current option and moves i past it, so the loop does not
        // see it again. It may begin with a dash: `--tag --xor` sets the tag to "--xor".
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw UsageError{std::string(arg) + " needs a value"};
            return std::string(args[++i]);
        };
        // A lone "-" is a path, since it names standard output. The test for an empty argument has
        // to come before arg[0] is read.
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.emplace_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "--xor") {
            // --xor and --xor-byte set the same two fields, so the later one wins: `--xor-byte 6B
            // --xor` ends with kScrambleByte.
            options.format.cipher = ContainerCipher::Xor;
            options.format.xor_byte = BlowFishEnc::kScrambleByte;
        } else if (arg == "--xor-byte") {
            std::string text = value();
            auto byte = parse_hex_byte(text);
            if (!byte)
                throw UsageError{"--xor-byte takes one hexadecimal byte, not \"" + text + "\""};
            options.format.cipher = ContainerCipher::Xor;
            options.format.xor_byte = *byte;
        } else if (arg == "--tag") {
            options.format.tag = value();
        } else if (arg == "--key") {
            options.key = value();
        } else if (arg == "--member") {
            options.format.member = value();
        } else if (arg == "--text-body") {
            options.format.body = ContainerBody::Text;
        } else if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "-h" || arg == "--help") {
            // Leaves the loop at once, so missing paths or conflicting options do not get in the
            // way of the help text; a mistake earlier on the line has already thrown.
            options.command = "help";
            return options;
        } else {
            throw UsageError{"unknown option " + std::string(arg)};
        }
    }
    // The checks wait until all options are read, so their order does not matter: `--key k --xor`
    // is refused just as `--xor --key k` is.
    if (options.format.tag.empty() || options.format.tag.size() > kContainerTagSize)
        throw UsageError{"--tag takes 1 to " + std::to_string(kContainerTagSize) + " characters"};
    if (options.key && (options.key->empty() || options.key->size() > BlowFishEnc::kMaxKeyLength))
        throw UsageError{"--key takes 1 to " + std::to_string(BlowFishEnc::kMaxKeyLength) + " characters"};
    if (options.key && options.format.cipher == ContainerCipher::Xor)
        throw UsageError{"--key applies to Blowfish bodies, not with --xor"};
    if (options.format.member.empty())
        throw UsageError{"--member needs a name"};
    // The least number of paths: pack needs both, unpack can do without the output. More than two
    // is refused for either.
    const std::size_t wanted = options.command == "pack" ? 2 : 1;
    if (options.paths.size() < wanted || options.paths.size() > 2)
        throw UsageError{options.command == "pack" ? "pack takes IN.txt and OUT.dat"
                                                   : "unpack takes IN.dat and, optionally, OUT.txt"};
    return options;
}

// Writes `bytes` to a temporary file beside `path` and renames it over `path`, so that a reader never
// sees half a file and a failure leaves an earlier file as it was.
qv::Result<void> write_file_replacing(const fs::path& path, std::string_view bytes) {
    std::random_device random;
    // The temporary file has to be in the target's folder, because a rename cannot cross file
    // systems. A bare name such as out.dat has no parent path, so "." stands in.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path temp = folder / ("." + path.filename().string() + ".qvdb-" + std::to_string(random()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return qv::Error(qv::ErrorCode::Io, "cannot create " + temp.string());
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late failure such as a full disk shows in the stream
        // state tested next, before the earlier file is replaced.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            return qv::Error(qv::ErrorCode::Io, "cannot write " + temp.string());
        }
    }
    std::error_code ec;
    // Replaces an existing file in one step. It fails if the target is a folder, and then the
    // temporary file is removed; the error of that removal is dropped in favour of the first one.
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return qv::Error(qv::ErrorCode::Io, "cannot replace " + path.string() + ": " + ec.message());
    }
    return {};
}

// Writes `bytes` to the file `target`, or to standard output when it is "-".
qv::Result<void> write_output(const std::string& target, std::string_view bytes) {
    if (target != "-")
        return write_file_replacing(target, bytes);
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Without the flush a failed write could stay in the buffer and go unnoticed until the program
    // ends with success.
    std::cout.flush();
    if (!std::cout)
        return qv::Error(qv::ErrorCode::Io, "cannot write to standard output");
    return {};
}

// The result may be a view into target, so target must outlive it.
std::string_view output_name(const std::string& target) {
    return target == "-" ? "standard output" : std::string_view(target);
}

// Says which key was used but does not print its text. An XOR byte of 107 appears as 0x6B.
std::string describe_cipher(const Options& options) {
    if (options.format.cipher == ContainerCipher::Xor) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", options.format.xor_byte);
        return std::string("XOR ") + byte;
    }
    return options.key ? "Blowfish-ECB, the given key" : "Blowfish-ECB, the database key";
}

std::string describe_body(const Options& options) {
    return options.format.body == ContainerBody::Text ? "plain text"
                                                      : "zip member \"" + options.format.member + "\"";
}

// Prepares the cipher before pack or unpack builds its container. For an XOR body it leaves the
// cipher without a key and succeeds.
qv::Result<void> key_cipher(BlowFishEnc& cipher, const Options& options) {
    if (options.format.cipher != ContainerCipher::Blowfish)
        return {};
    if (options.key) {
        if (!cipher.SetKey(options.key->c_str()))
            return qv::Error(qv::ErrorCode::Invalid, "the key is empty");
        return {};
    }
    return SetDatabaseKey(cipher);
}

// Refuses an output that is the input under any name: writing it would destroy what is being read.
qv::Result<void> check_not_input(const fs::path& in, const std::string& out) {
    std::error_code ec;
    // equivalent compares the files themselves, so ./patterns.txt, a symbolic link or a hard link
    // to the input is caught too. An output that does not exist yet gives false and passes.
    if (out != "-" && fs::equivalent(in, out, ec))
        return qv::Error(qv::ErrorCode::Invalid, "the output " + out + " is the input " + in.string() +
                                                     "; it would be replaced (name another output)");
    return {};
}

// Reads the whole text and seals it in memory before anything is written; QV_TRY returns at the
// first error, so a failed read or seal leaves the output untouched.
qv::Result<void> pack(const Options& options) {
    const fs::path in = options.paths[0];
    const std::string& out = options.paths[1];
    QV_TRY(check_not_input(in, out));
    // The format's limit is handed to the read.
    auto text = QV_TRY(ReadContainerBytes(in, options.format.limit));
    BlowFishEnc cipher;
    QV_TRY(key_cipher(cipher, options));
    PatternDatabaseContainer container(options.format, cipher);
    auto sealed =
        QV_TRY(container.Write(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())));
    QV_TRY(write_output(out, std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size())));
    if (options.verbose)
        std::cerr << "qvdb: packed " << in.string() << " (" << text.size() << " bytes) into "
                  << output_name(out) << " (" << sealed.size() << " bytes): tag \"" << options.format.tag
                  << "\", " << describe_cipher(options) << ", " << describe_body(options) << "\n";
    return {};
}

// The reverse of pack. The format comes from the options, so a container packed with --xor,
// another tag or another key needs the same options here.
qv::Result<void> unpack(const Options& options) {
    const fs::path in = options.paths[0];
    BlowFishEnc cipher;
    QV_TRY(key_cipher(cipher, options));
    PatternDatabaseContainer container(options.format, cipher);
    auto text = QV_TRY(container.ReadFile(in));
    const std::string target = options.paths.size() == 2 ? options.paths[1] : "-";
    // The container is already in memory, but writing over it would still destroy the file, so the
    // check stands before the write.
    QV_TRY(check_not_input(in, target));
    QV_TRY(write_output(target, text));
    if (options.verbose) {
        // The error code form does not throw, so a size that cannot be read does not turn a
        // finished run into a failed one.
        std::error_code ignored;
        std::cerr << "qvdb: unpacked " << in.string() << " (" << fs::file_size(in, ignored) << " bytes) into "
                  << output_name(target) << " (" << text.size() << " bytes): tag \"" << options.format.tag
                  << "\", " << describe_cipher(options) << ", " << describe_body(options) << "\n";
    }
    return {};
}

// Maps each outcome to an exit code: 2 for a refused command line, 1 for failed work, 0 for
// success or a help request. The usage goes to standard error after a mistake and to standard
// output when asked for.
int run(int argc, char** argv) {
    Options options;
    try {
        options = parse_arguments(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "qvdb: " << error.message << "\n" << kUsage;
        return kExitUsage;
    }
    if (options.command == "help" || options.command == "-h" || options.command == "--help") {
        std::cout << kUsage;
        return EXIT_SUCCESS;
    }
    auto done = options.command == "pack" ? pack(options) : unpack(options);
    if (!done) {
        std::cerr << "qvdb: " << options.command << " failed: " << done.error().message() << "\n";
        return kExitFailure;
    }
    return EXIT_SUCCESS;
}

} // namespace qvdb

int main(int argc, char** argv) {
    // Catches what the Result values do not carry, such as a failed allocation, so the program
    // ends with a message and exit code 1 instead of being aborted.
    try {
        return qvdb::run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "qvdb: " << error.what() << "\n";
        return qvdb::kExitFailure;
    }
}
