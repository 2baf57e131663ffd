/*
 * Supplies the about box's caption, product name and two-line description as fixed Korean text,
 * decoded from UTF-8 into wxString.
 */
#include "filesecret/about_box.h"

namespace filesecret {

AboutBoxContent AboutContent() {
    AboutBoxContent content;
    content.caption = wxString::FromUTF8("MORVA 파일보안 정보");
    content.name = wxString::FromUTF8("MORVA 파일보안 (QvFileSecret)");
    content.lines = wxString::FromUTF8(
        "파일을 암호화하여 실행파일 하나로 묶고,\n필요 없는 파일은 복구할 수 없게 삭제합니다.");
    return content;
}

} // namespace filesecret
