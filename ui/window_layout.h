// The main window's layout as one table: each control's parent, place and
// size (logical pixels, in its parent) and the texts it shows. TForm1 builds
// its controls from it and the layout test holds the window to it, so a
// change of the layout is made here alone.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kop::window_layout {

// The window: its caption, where its frame's top-left corner starts and the
// size of its client area (status bar included).
inline constexpr const char16_t* kTitle = u"Qelvo文件搜索工具";
inline constexpr QPoint kPosition{192, 111};
inline constexpr QSize kClientSize{661, 502};

// The widget a control is placed in: the client area (the scrolled widget
// under the status bar) or one of the two panels.
enum class Parent { ClientArea, Panel1, Panel2 };

struct Control {
  const char* name;  // the window's member
  Parent parent;
  // Where the window is built with it. The resize rule then moves Panel2
  // and ListBox1 to the window's size; a label sized to its text keeps
  // only the position.
  QRect geometry;
  const char16_t* caption = nullptr;  // a label's, button's or check box's text
  const char16_t* hint = nullptr;     // the tool tip
  bool sizedToText = false;           // a label that takes the size of its text
};

// One control a line: name, parent, geometry, then the caption, the hint
// and whether a label is sized to its text, where the control has them.
// clang-format off
inline constexpr Control Panel1          {"Panel1",          Parent::ClientArea, {6, 12, 639, 153}};
inline constexpr Control Label1          {"Label1",          Parent::Panel1,     {32, 16, 73, 17},    u"搜索位置       "};
inline constexpr Control Label2          {"Label2",          Parent::Panel1,     {32, 48, 73, 13},    u"文件类型   ", nullptr, true};
inline constexpr Control Label3          {"Label3",          Parent::Panel1,     {32, 88, 65, 13},    u"关键词\u3000\u3000", nullptr, true};
inline constexpr Control Label4          {"Label4",          Parent::Panel1,     {32, 128, 26, 13},   u"在\u3000", nullptr, true};
inline constexpr Control Label5          {"Label5",          Parent::Panel1,     {320, 120, 52, 13},  u"之后修改", nullptr, true};
inline constexpr Control Edit1           {"Edit1",           Parent::Panel1,     {112, 8, 321, 21},   nullptr, u"输入文件夹位置如“c:\\myfile”"};
inline constexpr Control Button1         {"Button1",         Parent::Panel1,     {440, 6, 25, 25},    u"..."};
inline constexpr Control ComboBox1       {"ComboBox1",       Parent::Panel1,     {112, 48, 145, 21},  nullptr, u"文件类型如“*.txt”"};
inline constexpr Control Edit2           {"Edit2",           Parent::Panel1,     {112, 80, 305, 21},  nullptr, u"输入要文档中包含的词句"};
inline constexpr Control DateTimePicker1 {"DateTimePicker1", Parent::Panel1,     {112, 120, 186, 21}};
inline constexpr Control BitBtn1         {"BitBtn1",         Parent::Panel1,     {515, 11, 97, 39},   u"快速搜索"};
inline constexpr Control BitBtn2         {"BitBtn2",         Parent::Panel1,     {515, 100, 99, 39},  u"停止"};
inline constexpr Control CheckBox1       {"CheckBox1",       Parent::Panel1,     {392, 115, 75, 28},  u"指定时间"};
inline constexpr Control BitBtn7         {"BitBtn7",         Parent::Panel1,     {516, 58, 96, 37},   u"全面搜索"};
// In the free space right of the type box, clear of every other control of
// the panel, centred on the box's line.
inline constexpr Control MoreCriteriaButton{"MoreCriteriaButton", Parent::Panel1, {272, 47, 75, 23}, u"更多...",
    u"排除、文件大小、修改日期之前、全字匹配、区分大小写、正则表达式、拼音、不含隐藏文件"};
inline constexpr Control Panel2          {"Panel2",          Parent::ClientArea, {4, 417, 653, 58}};
inline constexpr Control BitBtn3         {"BitBtn3",         Parent::Panel2,     {17, 12, 98, 36},    u"打开"};
inline constexpr Control BitBtn4         {"BitBtn4",         Parent::Panel2,     {141, 12, 98, 36},   u"复制"};
inline constexpr Control BitBtn5         {"BitBtn5",         Parent::Panel2,     {265, 12, 98, 36},   u"移动"};
inline constexpr Control BitBtn6         {"BitBtn6",         Parent::Panel2,     {513, 12, 98, 36},   u"删除"};
inline constexpr Control BitBtn8         {"BitBtn8",         Parent::Panel2,     {389, 12, 98, 36},   u"转到"};
inline constexpr Control ListBox1        {"ListBox1",        Parent::ClientArea, {4, 180, 645, 225}};
// clang-format on

// Every control of the table, in the order of building.
inline constexpr const Control* kControls[] = {
    &Panel1,    &Label1,  &Label2,          &Label3,  &Label4,  &Label5,    &Edit1,    &Button1,
    &ComboBox1, &Edit2,   &DateTimePicker1, &BitBtn1, &BitBtn2, &CheckBox1, &BitBtn7,  &MoreCriteriaButton,
    &Panel2,    &BitBtn3, &BitBtn4,         &BitBtn5, &BitBtn6, &BitBtn8,   &ListBox1,
};

}  // namespace kop::window_layout
