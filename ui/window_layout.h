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

inline constexpr Control Panel1{
    .name = "Panel1", .parent = Parent::ClientArea, .geometry = {6, 12, 639, 153}};
inline constexpr Control Label1{
    .name = "Label1", .parent = Parent::Panel1, .geometry = {32, 16, 73, 17}, .caption = u"搜索位置       "};
inline constexpr Control Label2{.name = "Label2",
                                .parent = Parent::Panel1,
                                .geometry = {32, 48, 73, 13},
                                .caption = u"文件类型   ",
                                .sizedToText = true};
inline constexpr Control Label3{.name = "Label3",
                                .parent = Parent::Panel1,
                                .geometry = {32, 88, 65, 13},
                                .caption = u"关键词\u3000\u3000",
                                .sizedToText = true};
inline constexpr Control Label4{.name = "Label4",
                                .parent = Parent::Panel1,
                                .geometry = {32, 128, 26, 13},
                                .caption = u"在\u3000",
                                .sizedToText = true};
inline constexpr Control Label5{.name = "Label5",
                                .parent = Parent::Panel1,
                                .geometry = {320, 120, 52, 13},
                                .caption = u"之后修改",
                                .sizedToText = true};
inline constexpr Control Edit1{.name = "Edit1",
                               .parent = Parent::Panel1,
                               .geometry = {112, 8, 321, 21},
                               .hint = u"输入文件夹位置如“c:\\myfile”"};
inline constexpr Control Button1{
    .name = "Button1", .parent = Parent::Panel1, .geometry = {440, 6, 25, 25}, .caption = u"..."};
inline constexpr Control ComboBox1{.name = "ComboBox1",
                                   .parent = Parent::Panel1,
                                   .geometry = {112, 48, 145, 21},
                                   .hint = u"文件类型如“*.txt”"};
inline constexpr Control Edit2{.name = "Edit2",
                               .parent = Parent::Panel1,
                               .geometry = {112, 80, 305, 21},
                               .hint = u"输入要文档中包含的词句"};
inline constexpr Control DateTimePicker1{
    .name = "DateTimePicker1", .parent = Parent::Panel1, .geometry = {112, 120, 186, 21}};
inline constexpr Control BitBtn1{
    .name = "BitBtn1", .parent = Parent::Panel1, .geometry = {515, 11, 97, 39}, .caption = u"快速搜索"};
inline constexpr Control BitBtn2{
    .name = "BitBtn2", .parent = Parent::Panel1, .geometry = {515, 100, 99, 39}, .caption = u"停止"};
inline constexpr Control CheckBox1{
    .name = "CheckBox1", .parent = Parent::Panel1, .geometry = {392, 115, 75, 28}, .caption = u"指定时间"};
inline constexpr Control BitBtn7{
    .name = "BitBtn7", .parent = Parent::Panel1, .geometry = {516, 58, 96, 37}, .caption = u"全面搜索"};
// In the free space right of the type box, clear of every other control of
// the panel, centred on the box's line.
inline constexpr Control MoreCriteriaButton{
    .name = "MoreCriteriaButton",
    .parent = Parent::Panel1,
    .geometry = {272, 47, 75, 23},
    .caption = u"更多...",
    .hint = u"排除、文件大小、修改日期之前、全字匹配、区分大小写、正则表达式、拼音、不含隐藏文件"};
inline constexpr Control Panel2{
    .name = "Panel2", .parent = Parent::ClientArea, .geometry = {4, 417, 653, 58}};
inline constexpr Control BitBtn3{
    .name = "BitBtn3", .parent = Parent::Panel2, .geometry = {17, 12, 98, 36}, .caption = u"打开"};
inline constexpr Control BitBtn4{
    .name = "BitBtn4", .parent = Parent::Panel2, .geometry = {141, 12, 98, 36}, .caption = u"复制"};
inline constexpr Control BitBtn5{
    .name = "BitBtn5", .parent = Parent::Panel2, .geometry = {265, 12, 98, 36}, .caption = u"移动"};
inline constexpr Control BitBtn6{
    .name = "BitBtn6", .parent = Parent::Panel2, .geometry = {513, 12, 98, 36}, .caption = u"删除"};
inline constexpr Control BitBtn8{
    .name = "BitBtn8", .parent = Parent::Panel2, .geometry = {389, 12, 98, 36}, .caption = u"转到"};
inline constexpr Control ListBox1{
    .name = "ListBox1", .parent = Parent::ClientArea, .geometry = {4, 180, 645, 225}};

// Every control of the table, in the order of building.
inline constexpr const Control* kControls[] = {
    &Panel1,    &Label1,  &Label2,          &Label3,  &Label4,  &Label5,    &Edit1,    &Button1,
    &ComboBox1, &Edit2,   &DateTimePicker1, &BitBtn1, &BitBtn2, &CheckBox1, &BitBtn7,  &MoreCriteriaButton,
    &Panel2,    &BitBtn3, &BitBtn4,         &BitBtn5, &BitBtn6, &BitBtn8,   &ListBox1,
};

}  // namespace kop::window_layout
