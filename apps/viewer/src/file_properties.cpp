/*
 * Finds the file behind a selected table row and lists its properties as a two-column table.
 * PropertiesFileOf maps page, list and row to a Windows path, which FileProperties resolves in the
 * target and describes.
 */
#include "viewer/file_properties.h"

#include "common/file_facts.h"
#include "common/text_forms.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "viewer/navigation.h"
#include "viewer/service_pages.h"

namespace viewer {

// Empty text means the row has no file to show. On the ActiveX page only file rows answer:
// ActiveXTable gives a control's row a "clsid:" key and its file rows none.
std::string PropertiesFileOf(int page, int list, const PageTable& table, int row) {
    if (row < 0 || row >= static_cast<int>(table.rows.size()))
        return {};
    if ((page == kDriversPage || page == kServicesPage) && list == 0)
        return table.Text(row, kServiceFileColumn);
    if (page == kProcessPage && (list == 0 || list == 1))
        return table.Text(row, 1);
    if (page == kActiveXPage && list == 0 && table.rows[static_cast<size_t>(row)].key.empty())
        return table.Text(row, 0);
    return {};
}

PageTable FileProperties(qv::platform::path::Resolver& resolver, std::string_view windows_path) {
    namespace fs = qv::platform::fs;
    namespace path = qv::platform::path;
    PageTable t;
    t.columns = {{cp949("이름"), 120}, {cp949("값"), 380}};
    // Facts that are empty or unknown get no row. The label is converted to code page 949 here,
    // while the value has to be in it already.
    auto add = [&](const char* label, const std::string& value) {
        if (!value.empty())
            t.Add({}, -1, {Cell{cp949(label), {}}, Cell{value, {}}});
    };
    // Name and place come from the path text alone, so they are shown even for a file that does
    // not exist.
    add("파일 이름", std::string(path::file_name(windows_path)));
    add("위치", std::string(path::parent(windows_path)));
    auto info = fs::stat(resolver, windows_path);
    // A failed stat still gives a usable table, ending in a status row with the error's text.
    if (!info) {
        add("상태", cp949("파일이 없거나 읽을 수 없습니다.") + " (" + info.error().message() + ")");
        return t;
    }
    const bool folder = (info->attributes & fs::kDirectory) != 0;
    add("종류", cp949(folder ? "폴더" : "파일"));
    if (!folder)
        add("크기", common::FormatFileSize(info->size) + " (" + common::FormatThousands(info->size) +
                        cp949(" 바이트") + ")");
    add("만든 날짜", common::FormatFileTime(info->creation_time).value_or(""));
    add("수정한 날짜", common::FormatFileTime(info->last_write_time).value_or(""));
    add("액세스한 날짜", common::FormatFileTime(info->last_access_time).value_or(""));
    // Joins the words of the set bits with ", ", so a hidden system file reads "숨김, 시스템". With no
    // bit set the text stays empty and add leaves the row out.
    std::string attributes;
    for (auto [bit, word] : {std::pair{fs::kReadOnly, "읽기 전용"},
                             {fs::kHidden, "숨김"},
                             {fs::kSystem, "시스템"},
                             {fs::kArchive, "보관"}})
        if (info->attributes & bit)
            attributes += (attributes.empty() ? "" : ", ") + cp949(word);
    add("특성", attributes);
    // Version strings belong to files only; each one the file does not have is left out.
    if (!folder)
        for (auto [name, label] : {std::pair{"FileDescription", "파일 설명"},
                                   {"FileVersion", "파일 버전"},
                                   {"ProductName", "제품 이름"},
                                   {"ProductVersion", "제품 버전"},
                                   {"CompanyName", "회사"},
                                   {"LegalCopyright", "저작권"}})
            add(label, common::GetFileVersionString(resolver, windows_path, name).value_or(""));
    return t;
}

} // namespace viewer
