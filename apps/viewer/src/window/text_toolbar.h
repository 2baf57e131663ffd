#pragma once

// CTextToolBarCtrl: the frame's toolbar of image-and-text buttons, commands 100 up in the order of the
// texts, separators after the second and the fifth button. A hidden button leaves no gap. Double clicks do
// nothing. Texts are code page 949. On the UI thread only.

#include <string>
#include <vector>
#include <wx/bitmap.h>
#include <wx/toolbar.h>

class CTextToolBarCtrl : public wxToolBar {
public:
    static constexpr int kFirstCommand = 100;

    CTextToolBarCtrl(wxWindow* parent, wxWindowID id);

    void SetButtonTexts(std::vector<std::string> texts) { m_texts = std::move(texts); }
    // One image per button, cut from a strip of equal parts; false when the strip is not valid.
    bool LoadImages(const wxBitmap& strip, int count);
    void BuildButtons();
    void HideButton(int command, bool hide);
    void SetButtonText(int command, const std::string& text);

    bool IsButtonShown(int command) const;
    std::string ButtonText(int command) const;
    // The shown tools' commands in order; separators are 0.
    std::vector<int> ShownLayout() const;

private:
    void Rebuild();

    std::vector<std::string> m_texts;
    std::vector<wxBitmap> m_images;
    std::vector<bool> m_hidden;
};
