// The windows layer's lifetimes: text-box handles die with their window, and
// once the program has begun to end no window is created again.
#include "platform/windows/controls.h"
#include "platform/base/errors.h"
#include "platform/windows/form.h"
#include "platform/windows/screen.h"

#include "tests/support/errors.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using corvtest::errorOf;

namespace {

class Notes : public corv::Form {
public:
    Notes() : Form({.name = "Notes", .caption = "Notes", .clientWidth = 3600, .clientHeight = 1800}) {}
    // Null until createControls() has run. The text box goes away with its window, so the tests
    // read this pointer through the slot while the window is loaded.
    corv::TextBox* Text1 = nullptr;

protected:
    void createControls() override
    {
        Text1 = add<corv::TextBox>("Text1", nullptr, false);
        Text1->setGeometry({120, 120, 3000, 300});
    }
};

corv::FormSlot<Notes> NotesSlot{"Notes"};

// An unloaded window is deleted by a posted event, and no event loop runs in these tests to
// deliver it. Without this call the old text box could still be found by its handle.
void deleteUnloadedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(Forms, AHandleOfAnUnloadedTextBoxIsAClearErrorNotAStaleWindow)
{
    // The number is copied out while the window lives, since Text1 cannot be asked for it after
    // the unload.
    const int handle = NotesSlot.load().Text1->hWnd();
    EXPECT_EQ(corv::SendMessage(handle, corv::EM_SETREADONLY, -1, 0), 1);
    EXPECT_TRUE(NotesSlot().Text1->readOnly());

    NotesSlot.unload();
    deleteUnloadedWindows();

    EXPECT_EQ(corv::TextBox::fromHandle(handle), nullptr);
    EXPECT_EQ(errorOf([&] { corv::SendMessage(handle, corv::EM_SETREADONLY, 0, 0); }), corv::ErrInvalidCall);
    // A window loaded again has a handle of its own.
    EXPECT_NE(NotesSlot.load().Text1->hWnd(), handle);
    NotesSlot.unload();
    deleteUnloadedWindows();
}

TEST(Forms, AWindowNotLoadedIsAClearErrorWhenUsedNotANewWindow)
{
    EXPECT_EQ(errorOf([] { NotesSlot(); }), corv::ErrInvalidCall);
    EXPECT_FALSE(NotesSlot.exists());
    NotesSlot.load();
    NotesSlot.unload();
    deleteUnloadedWindows();
    // The slot refuses before Text1 is reached: having been loaded once does not make a later use
    // load the window again.
    EXPECT_EQ(errorOf([] { NotesSlot().Text1->setText("x"); }), corv::ErrInvalidCall);
    EXPECT_FALSE(NotesSlot.exists());
}

TEST(Forms, OnceTheProgramBeganToEndAWindowIsNeverCreatedAgain)
{
    // The destructor runs even if an exception leaves the test early, so ended creation does not
    // carry over into later tests.
    struct Restart {
        ~Restart() { corv::Forms::restartCreation(); } // for the tests after this one
    } restart;
    NotesSlot.load();
    NotesSlot.unload();
    deleteUnloadedWindows();
    corv::Forms::endCreation();

    EXPECT_EQ(errorOf([] { NotesSlot.load(); }), corv::ErrInvalidCall);
    EXPECT_FALSE(NotesSlot.exists());
    EXPECT_TRUE(corv::Forms::loaded().isEmpty());
}

} // namespace
