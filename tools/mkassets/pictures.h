#pragma once
// The setup program's four pictures, each drawn in full colour from palette
// colours; vga::toPalette() turns them into 16-colour images.

#include <QImage>

QImage drawStartupPicture();  // 619 x 480: 3 x 3 marble tiles with the maker's logo
QImage drawProgramIcon();     // 32 x 32: a personal computer beside a software box
QImage drawBanner();          // 179 x 42: a small computer, "Corvane Version 1.0"
QImage drawQuestionMark();    // 32 x 32: a white question mark on a green disc
