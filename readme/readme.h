#pragma once
// The readme window Form1: the release notes in a read-only, scrolling text
// box, shown modally before the installation; its OK button closes it.

#include "platform/windows/controls.h"

namespace corv {

class ReadmeWindow : public Form {
public:
    ReadmeWindow();

    CommandButton* Command1 = nullptr;
    TextBox* Text1 = nullptr;
    corv::Line* Line1 = nullptr;
    Label* Label1 = nullptr;

protected:
    void createControls() override;
    void Form_Load() override;
    void Form_Paint() override;

private:
    void BuildReadmeText();
};

// The release notes, line by line, joined with carriage return and line feed.
QString ReadmeText();

inline FormSlot<ReadmeWindow> Form1{"Form1"};

} // namespace corv
