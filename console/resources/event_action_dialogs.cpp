/*
 * Defines the Event Actions dialog and the options dialogs for its actions, and registers them
 * with the toolkit layer. Four of the options dialogs share a pair of lists with buttons between
 * them: DualList computes those five rows from a few positions, and Items joins them to the rows
 * before and after. The other dialogs are plain tables. All of it is worked out at compile time,
 * so the accessors and the registration refer to the same constants, and the order of the parts
 * given to Items is the order of the rows in the dialog.
 */
#include <algorithm>
#include <array>
#include <cstddef>

#include "console/resources/dialogs.h"

namespace kestrel {

namespace {

using xvt_res::DialogItem;

// Event Actions: the events on the left, the action boxes with their options buttons on the
// right, a line under them that says why a box cannot be changed, OK and Cancel at the bottom.
constexpr DialogItem kEventActionsItems[] = {
    {WC_TEXT, 3, "Events", 0, 8, 6, 96, 10},
    {WC_LBOX, 4, "", 0, 8, 17, 96, 128},
    {WC_GROUPBOX, 5, "Actions for Selected Event", 0, 110, 6, 136, 140},
    {WC_CHECKBOX, 6, "Log Event", 0, 116, 18, 82, 12},
    {WC_PUSHBUTTON, 7, "Options...", CTL_FLAG_DISABLED, 200, 17, 40, 14},
    {WC_CHECKBOX, 8, "Notify Administrators", 0, 116, 34, 82, 12},
    {WC_PUSHBUTTON, 9, "Options...", 0, 200, 33, 40, 14},
    {WC_CHECKBOX, 10, "Notify Users", 0, 116, 50, 82, 12},
    {WC_PUSHBUTTON, 11, "Options...", 0, 200, 49, 40, 14},
    {WC_CHECKBOX, 12, "Run Command File", 0, 116, 66, 82, 12},
    {WC_PUSHBUTTON, 13, "Options...", 0, 200, 65, 40, 14},
    {WC_CHECKBOX, 14, "Send E-Mail", 0, 116, 82, 82, 12},
    {WC_PUSHBUTTON, 15, "Options...", 0, 200, 81, 40, 14},
    {WC_CHECKBOX, 16, "Page Users", 0, 116, 98, 82, 12},
    {WC_PUSHBUTTON, 17, "Options...", 0, 200, 97, 40, 14},
    {WC_CHECKBOX, 18, "Shut Down Server", 0, 116, 114, 82, 12},
    {WC_PUSHBUTTON, 19, "Options...", 0, 200, 113, 40, 14},
    {WC_PUSHBUTTON, 20, "Reset To Default Actions...", 0, 116, 128, 124, 14},
    {WC_TEXT, 21, "", 0, 8, 150, 238, 10},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 140, 162, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 196, 162, 50, 14},
};

// A dual list: the chosen names' list, the move and "Edit Users..." buttons beside it from
// buttonsY down, and the choosable names' list as high as the chosen one; ids first to first + 4
// in that order.
struct DualListPlace {
    // Position and size of the chosen names' list. The top and the height also serve the other
    // list, so changing them moves or resizes both.
    struct Box {
        int16_t x, y, cx, cy;
    };
    // Only x and width, because the choosable names' list takes its top and height from the chosen
    // one and the two cannot get out of line.
    struct Column {
        int16_t x, cx;
    };
    // The block uses five ids in a row, so the dialog's other rows must keep clear of them: 10
    // takes 10 to 14, and the next row of that dialog uses 15. The callers name these fields in
    // designated initializers, which have to follow the order of declaration, so reordering the
    // fields breaks them.
    int32_t first;
    Box chosen;
    // The three buttons need 18 + 18 + 14 = 50 units from here down. With 46 in Send E-Mail they
    // end at 96, inside the list that runs from 43 to 101.
    int16_t buttonsY;
    Column choices;
};

// Returns the rows as list, three buttons, list. That order puts the buttons between the two lists
// in the template, just as they stand on the screen.
constexpr std::array<DialogItem, 5> DualList(const DualListPlace& p) {
    // Arithmetic on int16_t gives an int, and braces refuse to narrow an int that is not a
    // constant expression, so the sums need this cast. It does not check the range: a result has
    // to fit 16 bits by itself.
    const auto at = [](int v) { return static_cast<int16_t>(v); };
    const DualListPlace::Box& c = p.chosen;
    // The buttons start 4 units right of the chosen list. For Notify Administrators that is 8 + 86
    // + 4 = 98, and with their width of 54 they end at 152, short of the other list at 158. A
    // wider chosen list pushes the buttons right but leaves the other list where it is, so
    // choices.x has to be moved by hand.
    const int16_t buttonsX = at(c.x + c.cx + 4);
    // The outer braces are for std::array, the inner ones for the array it holds.
    return {{
        {WC_LBOX, p.first, "", 0, c.x, c.y, c.cx, c.cy},
        {WC_PUSHBUTTON, p.first + 1, "<< Add <<", 0, buttonsX, p.buttonsY, 54, 14},
        {WC_PUSHBUTTON, p.first + 2, ">> Remove >>", 0, buttonsX, at(p.buttonsY + 18), 54, 14},
        {WC_PUSHBUTTON, p.first + 3, "Edit Users...", 0, buttonsX, at(p.buttonsY + 36), 54, 14},
        {WC_LBOX, p.first + 4, "", 0, p.choices.x, c.y, p.choices.cx, c.cy},
    }};
}

// The parts of one template, in order.
template <std::size_t... N>
constexpr auto Items(const std::array<DialogItem, N>&... parts) {
    // The size is the sum of the parts' sizes, for example 3 + 5 + 7 = 15 rows for Notify
    // Administrators. A sum over no parts at all does not compile, so at least one is needed.
    std::array<DialogItem, (N + ...)> all{};
    // std::copy returns the place after the last row it wrote, and that is where the next part
    // starts. The comma fold runs from left to right, so the parts keep the order of the
    // arguments. The array was sized from the same parts, so the last copy ends exactly at its
    // end.
    auto next = all.begin();
    ((next = std::copy(parts.begin(), parts.end(), next)), ...);
    // Returned by value, so the result becomes a constant of its own and keeps no link to the
    // temporary parts.
    return all;
}

// The four dual-list dialogs: chosen users on the left, choosable ones on the right, the move
// and "Edit Users..." buttons between them.
constexpr auto kNotifyAdministratorsItems =
    Items(std::to_array<DialogItem>({
              {WC_TEXT, 4, "Event", 0, 8, 6, 238, 10},
              {WC_TEXT, 5, "Administrators To Notify", 0, 8, 20, 140, 10},
              {WC_TEXT, 6, "Notifiable Users", 0, 158, 20, 88, 10},
          }),
          DualList({.first = 10, .chosen = {8, 31, 86, 64}, .buttonsY = 36, .choices = {158, 88}}),
          std::to_array<DialogItem>({
              {WC_TEXT, 9, "Notification Message", 0, 8, 102, 120, 10},
              {WC_EDIT, 15, "No default message", 0, 8, 113, 238, 12},
              {WC_TEXT, 7, "Wait", 0, 8, 134, 20, 10},
              {WC_EDIT, 16, "120", 0, 30, 132, 36, 12},
              {WC_TEXT, 8, "Seconds Before Notification", 0, 70, 134, 120, 10},
              {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 140, 155, 50, 14},
              {WC_PUSHBUTTON, 2, "Cancel", 0, 196, 155, 50, 14},
          }));

// The kind buttons stay hidden until the event offers their kind.
constexpr auto kNotifyUsersItems =
    Items(std::to_array<DialogItem>({
              {WC_TEXT, 3, "Event", 0, 8, 6, 226, 10},
              {WC_GROUPBOX, 4, "Users To Notify", 0, 6, 18, 230, 106},
              {WC_RADIOBUTTON, 5, "All Users", CTL_FLAG_INVISIBLE, 12, 30, 62, 10},
              {WC_RADIOBUTTON, 6, "Domain Users", CTL_FLAG_INVISIBLE, 78, 30, 66, 10},
              {WC_RADIOBUTTON, 7, "Specific Users:", CTL_FLAG_INVISIBLE, 12, 44, 80, 10},
              {WC_TEXT, 8, "Notifiable Users", 0, 150, 44, 80, 10},
          }),
          DualList({.first = 9, .chosen = {12, 56, 76, 62}, .buttonsY = 60, .choices = {150, 80}}),
          std::to_array<DialogItem>({
              {WC_TEXT, 21, "Notification Message", 0, 8, 130, 120, 10},
              {WC_EDIT, 14, "No default message", 0, 8, 141, 226, 12},
              {WC_EDIT, 15, "120", 0, 8, 158, 36, 12},
              {WC_TEXT, 19, "Seconds Before Notification", 0, 48, 160, 110, 10},
              {WC_RADIOBUTTON, 16, "Notify Once", 0, 8, 176, 54, 10},
              {WC_RADIOBUTTON, 17, "Notify Every", 0, 64, 176, 56, 10},
              {WC_EDIT, 18, "30", 0, 122, 175, 30, 12},
              {WC_TEXT, 20, "Seconds", 0, 155, 177, 30, 10},
              {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 188, 156, 46, 14},
              {WC_PUSHBUTTON, 2, "Cancel", 0, 188, 173, 46, 14},
          }));

// The dual list takes ids 7 to 11, so the rows after it go on from 12. The wait field starts
// empty, while the other options dialogs start theirs at 120. The message field has id 15 and its
// caption 16, the reverse of the caption-first numbering of the wait row.
constexpr auto kPageUsersItems =
    Items(std::to_array<DialogItem>({
              {WC_GROUPBOX, 3, "Event", 0, 6, 4, 240, 24},
              {WC_TEXT, 4, "Event", 0, 12, 14, 228, 10},
              {WC_TEXT, 5, "Users To Page", 0, 8, 32, 90, 10},
              {WC_TEXT, 6, "Pageable Users", 0, 158, 32, 88, 10},
          }),
          DualList({.first = 7, .chosen = {8, 43, 86, 64}, .buttonsY = 48, .choices = {158, 88}}),
          std::to_array<DialogItem>({
              {WC_TEXT, 12, "Wait", 0, 8, 118, 20, 10},
              {WC_EDIT, 13, "", 0, 30, 116, 36, 12},
              {WC_TEXT, 14, "Seconds Before Paging", 0, 70, 118, 110, 10},
              {WC_TEXT, 16, "Message", 0, 8, 136, 34, 10},
              {WC_EDIT, 15, "", 0, 44, 134, 100, 12},
              {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 140, 157, 50, 14},
              {WC_PUSHBUTTON, 2, "Cancel", 0, 196, 157, 50, 14},
          }));

// The dual list takes ids 8 to 12. Id 7, just below that block, belongs to the caption under the
// lists, so ids do not follow the rows from top to bottom here.
constexpr auto kSendEmailItems =
    Items(std::to_array<DialogItem>({
              {WC_GROUPBOX, 3, "Event", 0, 6, 4, 236, 24},
              {WC_TEXT, 4, "Event", 0, 12, 14, 224, 10},
              {WC_TEXT, 5, "Send E-Mail To", 0, 8, 32, 88, 10},
              {WC_TEXT, 6, "E-Mail Users", 0, 154, 32, 86, 10},
          }),
          DualList({.first = 8, .chosen = {8, 43, 84, 58}, .buttonsY = 46, .choices = {154, 86}}),
          std::to_array<DialogItem>({
              {WC_TEXT, 7, "Additional Mail Message To Send", 0, 8, 106, 200, 10},
              {WC_EDIT, 13, "", 0, 8, 117, 232, 12},
              {WC_TEXT, 14, "Wait", 0, 8, 136, 20, 10},
              {WC_EDIT, 15, "120", 0, 30, 134, 36, 12},
              {WC_TEXT, 16, "Seconds Before Sending Mail", 0, 70, 136, 120, 10},
              {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 134, 151, 50, 14},
              {WC_PUSHBUTTON, 2, "Cancel", 0, 190, 151, 50, 14},
          }));

// Without a dual list the rows can be a plain array; a DialogTemplate takes that as well as the
// std::array from Items. The file name and the wait are texts in the template, so the fields show
// them until something else is set.
constexpr DialogItem kRunCommandFileItems[] = {
    {WC_GROUPBOX, 8, "Event", 0, 6, 4, 184, 24},
    {WC_TEXT, 9, "Event", 0, 12, 14, 172, 10},
    {WC_TEXT, 3, "Command File", 0, 8, 36, 50, 10},
    {WC_EDIT, 4, "ksstart.cmd", 0, 60, 34, 128, 12},
    {WC_TEXT, 5, "Wait", 0, 8, 54, 20, 10},
    {WC_EDIT, 6, "120", 0, 30, 52, 36, 12},
    {WC_TEXT, 7, "Seconds Before Executing", 0, 70, 54, 110, 10},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 84, 82, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 140, 82, 50, 14},
};

// The unit text has id 19, well away from the other ids, which end at 7. The ids only have to
// differ within the dialog; they need not be consecutive.
constexpr DialogItem kShutdownServerItems[] = {
    {WC_GROUPBOX, 6, "Event", 0, 6, 4, 208, 24},
    {WC_TEXT, 7, "Event", 0, 12, 14, 196, 10},
    {WC_TEXT, 3, "Begin Shutdown Sequence In", 0, 8, 38, 104, 10},
    {WC_EDIT, 4, "120", 0, 114, 36, 40, 12},
    {WC_TEXT, 19, "Seconds", 0, 158, 38, 40, 10},
    {WC_PUSHBUTTON, 1, "OK", CTL_FLAG_DEFAULT, 108, 64, 50, 14},
    {WC_PUSHBUTTON, 2, "Cancel", 0, 164, 64, 50, 14},
};

// Each action's check box has an even id from 6 to 18 and its options button the id after it, so
// Page Users is 16 and its button 17. The pairs stand 16 units apart, with each button 1 unit
// above its box. Only the button of Log Event starts disabled. A new action has to keep the
// pairing and also needs room above the reset button at y 128.
constexpr xvt_res::DialogTemplate kEventActions{
    kEventActionsDialog, W_MODAL, "Event Actions", 252, 180, kEventActionsItems};
// There are two sets of radio buttons: 5 to 7 choose who is notified, 16 and 17 how often. The ids
// 9 to 13 between them belong to the dual list.
constexpr xvt_res::DialogTemplate kNotifyUsers{
    kNotifyUsersDialog, W_MODAL, "Notify Users", 242, 190, kNotifyUsersItems};
constexpr xvt_res::DialogTemplate kPageUsers{kPageUsersDialog, W_MODAL, "Page Users", 252, 179,
                                             kPageUsersItems};
constexpr xvt_res::DialogTemplate kShutdownServer{
    kShutdownServerActionDialog, W_MODAL, "Shut Down Server", 220, 85, kShutdownServerItems};
constexpr xvt_res::DialogTemplate kRunCommandFile{
    kRunCommandFileDialog, W_MODAL, "Run Command File", 196, 104, kRunCommandFileItems};
constexpr xvt_res::DialogTemplate kSendEmail{kSendEmailDialog, W_MODAL, "Send E-Mail", 248, 170,
                                             kSendEmailItems};
// The right edge of the dialog follows from the dual list: 158 + 88 = 246, where the message field
// and Cancel end too, plus 8 units of margin.
constexpr xvt_res::DialogTemplate kNotifyAdministrators{
    kNotifyAdministratorsDialog, W_MODAL, "Notify Administrators", 254, 177,
    kNotifyAdministratorsItems};

}  // namespace

// This and the accessors below return the very objects that RegisterEventActionDialogs registers,
// so a template has one address however it is reached.
const xvt_res::DialogTemplate& EventActionsDialogTemplate() {
    return kEventActions;
}

const xvt_res::DialogTemplate& NotifyUsersDialogTemplate() {
    return kNotifyUsers;
}

const xvt_res::DialogTemplate& PageUsersDialogTemplate() {
    return kPageUsers;
}

const xvt_res::DialogTemplate& ShutdownServerActionDialogTemplate() {
    return kShutdownServer;
}

const xvt_res::DialogTemplate& RunCommandFileDialogTemplate() {
    return kRunCommandFile;
}

const xvt_res::DialogTemplate& SendEmailDialogTemplate() {
    return kSendEmail;
}

const xvt_res::DialogTemplate& NotifyAdministratorsDialogTemplate() {
    return kNotifyAdministrators;
}

// Takes the addresses directly instead of going through the accessors and the .def list. The list
// in the loop is kept by hand, so a dialog added to this group has to be added there too.
void RegisterEventActionDialogs() {
    for (const xvt_res::DialogTemplate* t :
         {&kEventActions, &kNotifyUsers, &kPageUsers, &kShutdownServer, &kRunCommandFile,
          &kSendEmail, &kNotifyAdministrators}) {
        // Only a pointer is passed. The templates are constants at namespace scope and last as
        // long as the program, so the pointer stays valid.
        xvt_res::RegisterDialog(t);
    }
}

}  // namespace kestrel
