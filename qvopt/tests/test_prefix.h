#pragma once

// A throw-away Windows system tree for the cleaner tests: drive_c with a user profile, dosdevices/c:, and
// registry files in Wine's text format, plus snapshots that tell what a cleaner changed.
//
//     CTestPrefix prefix;                                  // removed again by its destructor
//     prefix.AddUserKey("Software\\Microsoft\\Telnet", {"\"Machine1\"=\"host\""});
//     prefix.WriteFile("users/tester/Temp/a.txt", "a");
//     prefix.WriteRegistry();
//     auto before = prefix.Snapshot();
//     ... run a cleaner ...
//     auto after = prefix.Snapshot();

#include <map>
#include <string>
#include <string_view>
#include <vector>

class CTestPrefix {
public:
    // An empty prefix with the user profile "C:\users\tester" and its shell folders; nothing written yet
    // for the registry (WriteRegistry does it).
    CTestPrefix();
    ~CTestPrefix();
    CTestPrefix(const CTestPrefix&) = delete;
    CTestPrefix& operator=(const CTestPrefix&) = delete;

    const std::string& Folder() const { return m_folder; }
    // The host path of a path under drive_c ("users/tester/Temp").
    std::string Host(std::string_view underDriveC) const;

    void MakeFolder(std::string_view underDriveC);
    void WriteFile(std::string_view underDriveC, std::string_view content);
    void MakeReadOnly(std::string_view underDriveC);
    void MakeLink(std::string_view underDriveC, const std::string& target);
    void Remove(std::string_view underDriveC);
    bool Exists(std::string_view underDriveC) const;

    // Keys of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE ("Software\\A", with single backslashes) and their
    // value lines as Wine writes them ("\"Name\"=\"text\"", "@=\"\"", "\"N\"=dword:00000001"). Adding a key
    // again replaces its lines.
    void AddUserKey(std::string_view key, std::vector<std::string> valueLines);
    void AddMachineKey(std::string_view key, std::vector<std::string> valueLines);
    void WriteRegistry() const;

    // Registry files as blocks: lower-cased escaped key path -> value lines (times left out).
    using RegistryBlocks = std::map<std::string, std::vector<std::string>>;
    // Files under drive_c: relative path -> kind, permissions and content (or link target).
    using FileTree = std::map<std::string, std::string>;
    struct State {
        RegistryBlocks user;
        RegistryBlocks machine;
        FileTree files;
    };
    State Snapshot() const { return SnapshotOf(m_folder); }
    // The same of any prefix folder. Files over 64 KiB are told by size and last write time.
    static State SnapshotOf(const std::string& prefixFolder);

private:
    std::string m_folder;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_userKeys;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_machineKeys;
};

// Reads a Wine registry file into blocks.
CTestPrefix::RegistryBlocks ReadRegistryBlocks(const std::string& file);
// A key path as a block name: escaped backslashes, lower case.
std::string BlockName(std::string_view key);
// Copies a folder tree, links kept as links.
void CopyTree(const std::string& from, const std::string& to);
