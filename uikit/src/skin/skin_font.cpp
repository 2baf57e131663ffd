/*
 * Picks the name of an installed font for a face that a skin asks for. The requested face wins
 * when it is installed, otherwise a Nanum face from the table stands in, and the requested name
 * comes back when neither is found.
 */
#include "uikit/skin_font.h"

#include "platform/text.h"

namespace {

struct StandIn {
    std::string_view face; // case-folded
    std::string_view nanum;
};

// The Korean faces of Windows, by their Korean and English names.
constexpr StandIn kStandIns[] = {
    {"굴림", "NanumGothic"},           {"gulim", "NanumGothic"},           {"돋움", "NanumGothic"},
    {"dotum", "NanumGothic"},          {"맑은 고딕", "NanumGothic"},       {"malgun gothic", "NanumGothic"},
    {"굴림체", "NanumGothicCoding"},   {"gulimche", "NanumGothicCoding"},  {"돋움체", "NanumGothicCoding"},
    {"dotumche", "NanumGothicCoding"}, {"바탕", "NanumMyeongjo"},          {"batang", "NanumMyeongjo"},
    {"바탕체", "NanumGothicCoding"},   {"batangche", "NanumGothicCoding"}, {"궁서", "NanumMyeongjo"},
    {"gungsuh", "NanumMyeongjo"},      {"궁서체", "NanumMyeongjo"},        {"gungsuhche", "NanumMyeongjo"},
};

} // namespace

std::string ChooseFontFace(std::string_view face, const std::function<bool(std::string_view)>& is_installed) {
    if (face.empty())
        face = kDefaultSkinFace;
    if (is_installed(face))
        return std::string(face);
    // Folding serves the table comparison alone, so "Gulim" matches "gulim".
    std::string folded = qv::platform::text::fold_case_utf8(face);
    std::string_view nanum = "NanumGothic";
    for (const StandIn& s : kStandIns)
        if (folded == s.face)
            nanum = s.nanum;
    if (is_installed(nanum))
        return std::string(nanum);
    return std::string(face);
}
