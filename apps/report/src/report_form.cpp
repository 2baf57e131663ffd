/*
 * Supplies the texts of the report form, trims its fields and decides whether a filled-in form may
 * be sent. ValidateReportForm returns the number of the text to show and the field at fault, and
 * ReportString turns such a number into the text. The attachment is judged through a caller's
 * function, for which CheckAttachment has the fitting signature; InspectAttachment does the work
 * and also gives a reason in words. Nothing here keeps state between calls.
 */
#include "report/report_form.h"

#include "support/cp949.h"
#include "support/regular_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

namespace stdfs = std::filesystem;

// An id that is not in the table gives an empty view. The views point at string literals, so they
// stay valid for the whole run.
std::string_view ReportString(int id) {
    // The form's own texts (the collector keeps its section texts itself).
    static constexpr std::pair<int, std::string_view> kStrings[] = {
        {101, "QvReport 정보(&A)..."},
        {102, "치료되지 않는 악성코드가 있다면 자세한 증상과 함께 보내주시면\r\n최대한 빠른 시간내에 "
              "업데이트하도록 하겠습니다."},
        {103, "신고하기를 통해 수집되는 정보는 악성코드 분석에 필요한 정보외에 개인\n정보는없습니다. "
              "신고하기를 통해 접수된 내용은 최대한 빠른시간내에 업\n데이트할수 있도록 하겠습니다."},
        {104, "사용자 정보"},
        {105, "증상 및 상세정보"},
        {106, "파일 첨부"},
        {107, "이름을 입력하십시요"},
        {108, "이메일 주소를 입력하여주십시요"},
        {109, "이메일 형식에 맞지 않습니다."},
        {110, "상세 설명을 입력하여주십시요."},
        {111, "악성코드 신고하기 - Morva 2007"},
        {112, "제목을 입력하여 주십시요"},
        {113, "첨부된 파일이 존재하지 않는 파일입니다.\n다시 선택하여 주십시요"},
        {114, "악성코드 분석을 위한 시스템 정보 수집을 허락하지 않으셨습니다.\n신고하신 악성코드에 대해서 "
              "정상적으로 처리가 않될수도\n있습니다.계속 하시겠습니까?"},
        {115, "정상적으로 접수가 되었습니다.\n최대한 빠른 시간내에 업데이트 하도록 하겠습니다."},
        {116, "신고접수가 실패하였습니다."},
        {117, "시스템 분석중입니다..."},
        {134, "소켓생성에러"},
        {135, "파일크기가 5MB 이상은 첨부할수 없습니다"},
        {136, "파일읽기 오류 다시 시도해주세요"},
    };
    for (const auto& [key, text] : kStrings)
        if (key == id)
            return text;
    return {};
}

// Steps over whole characters, so a two-byte character is never split at the limit. With limit 5
// and three two-byte characters, at goes 0, 2, 4; the next step would reach 6, so 4 bytes are
// returned. The loop ends only because CharLength advances by at least one byte.
std::string CutToCp949Bytes(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = at + cp949::CharLength(text, at);
        if (next > limit)
            break;
        at = next;
    }
    return std::string(text.substr(0, at));
}

namespace {

std::string OneLine(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

} // namespace

// Line ends go before the cut, so they use up none of a field's byte limit. The details are cut
// only and keep their line breaks.
CReportForm LimitReportForm(CReportForm form) {
    form.name = CutToCp949Bytes(OneLine(form.name), kReportNameLimit);
    form.email = CutToCp949Bytes(OneLine(form.email), kReportEmailLimit);
    form.title = CutToCp949Bytes(OneLine(form.title), kReportTitleLimit);
    form.details = CutToCp949Bytes(form.details, kReportDetailsLimit);
    return form;
}

AttachmentFacts InspectAttachment(const std::string& hostPath) {
    // Opened without waiting and judged on the open file: a FIFO in the chosen file's place neither hangs
    // the form nor passes, and the user is told why.
    auto file = qv::RegularFile::Open(hostPath);
    if (!file) {
        if (file.error().code() == qv::ErrorCode::NotFound)
            return {AttachmentCheck::Missing, {}};
        if (file.error().code() == qv::ErrorCode::Denied)
            return {AttachmentCheck::Unreadable, "일반 파일이 아닙니다(폴더, 장치 또는 파이프): " + hostPath};
        return {AttachmentCheck::Unreadable, file.error().message()};
    }
    // A file of exactly kMaxReportAttachment bytes is still accepted.
    if (file->Size() > kMaxReportAttachment)
        return {AttachmentCheck::TooLarge, {}};
    return {AttachmentCheck::Ok, {}};
}

AttachmentCheck CheckAttachment(const std::string& hostPath) {
    return InspectAttachment(hostPath).check;
}

// Missing gives 0 just as Ok does, so a caller has to handle Missing itself first, as
// ValidateReportForm does.
int AttachmentMessage(AttachmentCheck check) {
    switch (check) {
    case AttachmentCheck::Unreadable:
        return 136;
    case AttachmentCheck::TooLarge:
        return 135;
    default:
        return 0;
    }
}

// Reports the first failure only, in the order of the tests below. The check function is called
// only when an attachment is named, and must then hold a callable.
FormCheck ValidateReportForm(const CReportForm& form,
                             const std::function<AttachmentCheck(const std::string&)>& check) {
    if (form.name.empty())
        return {107, kReportNameEdit, false};
    if (form.email.empty())
        return {108, kReportEmailEdit, false};
    // Both characters are merely looked for anywhere: "a@host" gets 109, while "a.b@host" passes.
    if (form.email.find('@') == std::string::npos || form.email.find('.') == std::string::npos)
        return {109, kReportEmailEdit, false};
    if (form.title.empty())
        return {112, kReportTitleEdit, false};
    if (form.details.empty())
        return {110, kReportDetailsEdit, false};
    if (!form.attachment.empty()) {
        const AttachmentCheck found = check(form.attachment);
        if (found == AttachmentCheck::Missing)
            return {113, kReportAttachmentEdit, true};
        if (const int message = AttachmentMessage(found); message != 0)
            return {message, kReportAttachmentEdit, false};
    }
    return {};
}
