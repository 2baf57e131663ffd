#pragma once

// The one temporary-folder helper of the tests of every library: a fresh folder under the system's
// temporary folder (mkdtemp, so never one another test holds), removed with everything in it when the
// object goes away. Tests of other libraries include it by its relative path.
//
//     qv_test::TempFolder folder("qv-cipher");                 // or ("qv-suite", beside_the_program)
//     std::string file = folder.Write("data/a.bin", bytes);   // makes "data" too
//     run(folder.path() / "out.bin");

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv_test {

class TempFolder {
public:
    // A folder in parent (the system's temporary folder unless given) named name and six random letters.
    explicit TempFolder(std::string_view name = "qv-test",
                        const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string templ = (parent / (std::string(name) + "-XXXXXX")).string();
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + templ);
        m_path = templ;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken permissions away, from the folder or from one below it; each folder gets
        // them back before it is entered (a file's own permissions never stop its removal).
        const auto owner = std::filesystem::perms::owner_all;
        std::filesystem::permissions(m_path, owner, std::filesystem::perm_options::add, ignored);
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), owner, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes bytes to a file of the folder, making the folders on its way; returns the file's path.
    std::string Write(std::string_view name, std::string_view bytes) const {
        const std::filesystem::path file = m_path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

} // namespace qv_test
