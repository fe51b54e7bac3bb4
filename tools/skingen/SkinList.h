// Every image of the program's skin folder: name, size and how it is drawn.
// The generator draws from this table and the tests check the build's Skin folder
// against it, so a new image is added here once.
#pragma once

namespace skin {

enum class Kind {
    Frame, // dialog frame sprite: title band, border, close-button pieces
    FrameMain, // main window frame sprite: one-pixel border
    Solid, // flat fill in colour arg (0xRRGGBB)
    PushButton, // text button face; arg 1 filled for white text
    TitleButton, // glyph button on a dark title or bar
    BarButton, // round glyph button on the tool bar
    BarPill, // wide outlined glyph button on the tool bar
    Flag, // arg 0 German, 1 English
    PackageBanner, // arg 0 English, 1 German
    Logo,
    NavToggle, // left bar page toggle: state Checked, Hover or Normal
    CheckBox, // arg: transparent width right of the box
    Separator,
    ComboFaces, // four faces of the entry's width and 22 high stacked: normal, disabled, open above, open below
    SmallButton, // glyph button on a light background
    AboutBanner,
    ListPieces,
    Card, // tool tile; glyph Add draws the dashed "add" tile
    RoundButton, // round red delete button
    Switch, // edit switch; arg 1 checked
    DeviceIcon,
    NoVideo,
    OverlayButton, // glyph on video, transparent background
    Spinner, // animated GIF: the turning refresh arrows of the bar, or without glyph a page's ring of dots
    Icon, // program icon (.ico)
    Cursor, // pointing hand, hot spot at the fingertip (13, 7)
    SliderSheet, // slider sprite: filled and empty groove (123 wide), then four 24 x 24 handles from x 244
    PanelPicture, // large picture of an empty page: glyph on a soft disc; state Disabled marks a failure
    TabFace, // tab of a page: state Checked or Unchecked; the tab itself is the left 100 pixels
    RadioDot, // round option mark at the left: state Checked or Unchecked
    ComboSheet, // 151 x 110 combo sprite: normal at y 2, disabled 30, open above 58, open below 86
    TimeField, // time field face, stretched over the whole control: thick top and bottom edges
    StepBar, // wizard progress: three 150-wide steps 60 apart from x 20; arg the current step
    HoverCard, // picture shown on hover: a made-up code pattern around the glyph (opaque, for .bmp)
    SpinButton, // step arrow of a time field: the glyph on a light face, a line at its left
};

enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3, Checked = 4, Unchecked = 5, CheckedDisabled = 6, UncheckedDisabled = 7 };

enum class Glyph {
    None,
    Close,
    Minimize,
    Menu,
    Home,
    Network,
    Camera,
    Gear,
    Key,
    Upgrade,
    Cloud,
    Template,
    Tools,
    Refresh,
    GearSearch,
    User,
    Search,
    Plus,
    Check,
    Pencil,
    Pin,
    HideDown,
    Trash,
    Dome,
    Recorder,
    Nvr,
    Snapshot,
    Record,
    RecordOn,
    Sliders,
    App,
    Chevron,
    ChevronUp,
    ChevronLeft,
    ChevronRight,
    Expand,
    Shrink,
    Warning,
    OpenFolder,
};

struct Entry {
    const char* name;
    int width;
    int height;
    Kind kind;
    int state;
    Glyph glyph;
    unsigned arg;
};

// clang-format off
inline const Entry kEntries[] = {
    // Dialog and window frames and backgrounds
    {"Frame.png", 148, 140, Kind::Frame, Normal, Glyph::None, 0},
    {"FrameMain.png", 148, 140, Kind::FrameMain, Normal, Glyph::None, 0},
    {"bgColorWhite.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xFFFFFF},
    {"bgColorMain.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xEDEFF5},
    {"bg_monitor.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xFFFFFF},
    {"bgColorOtherTool.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xF6F7FA},
    {"menu_bg.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xFFFFFF},
    {"bg_edit.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xFFFFFF},
    // Text buttons
    {"btn_nor.png", 72, 25, Kind::PushButton, Normal, Glyph::None, 0},
    {"btn_over.png", 72, 25, Kind::PushButton, Hover, Glyph::None, 0},
    {"btn_down.png", 72, 25, Kind::PushButton, Pressed, Glyph::None, 0},
    {"btn_dis.png", 72, 25, Kind::PushButton, Disabled, Glyph::None, 0},
    // Window buttons
    {"close-normal.png", 24, 24, Kind::TitleButton, Normal, Glyph::Close, 1},
    {"close-hover.png", 24, 24, Kind::TitleButton, Hover, Glyph::Close, 1},
    {"close-pressed.png", 24, 24, Kind::TitleButton, Pressed, Glyph::Close, 1},
    {"close-disabled.png", 24, 24, Kind::TitleButton, Disabled, Glyph::Close, 1},
    {"min-normal.png", 24, 24, Kind::TitleButton, Normal, Glyph::Minimize, 0},
    {"min-hover.png", 24, 24, Kind::TitleButton, Hover, Glyph::Minimize, 0},
    {"min-pressed.png", 24, 24, Kind::TitleButton, Pressed, Glyph::Minimize, 0},
    {"min-disabled.png", 24, 24, Kind::TitleButton, Disabled, Glyph::Minimize, 0},
    {"about-normal.png", 24, 24, Kind::TitleButton, Normal, Glyph::Menu, 0},
    {"about-hover.png", 24, 24, Kind::TitleButton, Hover, Glyph::Menu, 0},
    {"about-pressed.png", 24, 24, Kind::TitleButton, Pressed, Glyph::Menu, 0},
    {"about-disabled.png", 24, 24, Kind::TitleButton, Disabled, Glyph::Menu, 0},
    // Top tool bar
    {"update_n.png", 59, 59, Kind::BarButton, Normal, Glyph::Refresh, 0},
    {"update_h.png", 59, 59, Kind::BarButton, Hover, Glyph::Refresh, 0},
    {"update_p.png", 59, 59, Kind::BarButton, Pressed, Glyph::Refresh, 0},
    {"update_d.png", 59, 59, Kind::BarButton, Disabled, Glyph::Refresh, 0},
    {"update_p.gif", 59, 59, Kind::Spinner, Pressed, Glyph::Refresh, 12},
    {"ip_other_n.png", 116, 32, Kind::BarPill, Normal, Glyph::GearSearch, 0},
    {"ip_other_h.png", 116, 32, Kind::BarPill, Hover, Glyph::GearSearch, 0},
    {"ip_other_p.png", 116, 32, Kind::BarPill, Pressed, Glyph::GearSearch, 0},
    {"ip_other_d.png", 116, 32, Kind::BarPill, Disabled, Glyph::GearSearch, 0},
    {"login_dev_nor.png", 122, 38, Kind::BarPill, Normal, Glyph::User, 0},
    {"login_dev_over.png", 122, 38, Kind::BarPill, Hover, Glyph::User, 0},
    {"login_dev_down.png", 122, 38, Kind::BarPill, Pressed, Glyph::User, 0},
    {"German.png", 17, 17, Kind::Flag, Normal, Glyph::None, 0},
    {"English.png", 17, 17, Kind::Flag, Normal, Glyph::None, 1},
    {"package_center.png", 218, 42, Kind::PackageBanner, Normal, Glyph::None, 0},
    {"package_center_chn.png", 218, 42, Kind::PackageBanner, Normal, Glyph::None, 1},
    // Left bar
    {"logo.png", 68, 68, Kind::Logo, Normal, Glyph::None, 0},
    {"home_check.png", 68, 68, Kind::NavToggle, Checked, Glyph::Home, 0},
    {"home_h.png", 68, 68, Kind::NavToggle, Hover, Glyph::Home, 0},
    {"home_n.png", 68, 68, Kind::NavToggle, Normal, Glyph::Home, 0},
    {"ModifyIPs_Check.png", 68, 68, Kind::NavToggle, Checked, Glyph::Network, 0},
    {"ModifyIPs_unCheck.png", 68, 68, Kind::NavToggle, Normal, Glyph::Network, 0},
    {"DevCfg_Check.png", 68, 68, Kind::NavToggle, Checked, Glyph::Camera, 0},
    {"DevCfg_unCheck.png", 68, 68, Kind::NavToggle, Normal, Glyph::Camera, 0},
    {"System_Check.png", 68, 68, Kind::NavToggle, Checked, Glyph::Gear, 0},
    {"System_unCheck.png", 68, 68, Kind::NavToggle, Normal, Glyph::Gear, 0},
    {"PswReset_Check.png", 68, 68, Kind::NavToggle, Checked, Glyph::Key, 0},
    {"PswReset_unCheck.png", 68, 68, Kind::NavToggle, Normal, Glyph::Key, 0},
    {"Upgrade_Check.png", 68, 68, Kind::NavToggle, Checked, Glyph::Upgrade, 0},
    {"Upgrade_unCheck.png", 68, 68, Kind::NavToggle, Normal, Glyph::Upgrade, 0},
    {"cloud_update_hov.png", 68, 68, Kind::NavToggle, Checked, Glyph::Cloud, 0},
    {"cloud_update_nor.png", 68, 68, Kind::NavToggle, Normal, Glyph::Cloud, 0},
    {"Model_Check.png", 68, 68, Kind::NavToggle, Checked, Glyph::Template, 0},
    {"Model_unCheck.png", 68, 68, Kind::NavToggle, Normal, Glyph::Template, 0},
    {"OtherTools_Check.png", 68, 68, Kind::NavToggle, Checked, Glyph::Tools, 0},
    {"OtherTools_unCheck.png", 68, 68, Kind::NavToggle, Normal, Glyph::Tools, 0},
    // Check boxes
    {"Select_Check.png", 16, 16, Kind::CheckBox, Checked, Glyph::None, 0},
    {"Select_unCheck.png", 16, 16, Kind::CheckBox, Unchecked, Glyph::None, 0},
    {"Select_UnableCheck.png", 16, 16, Kind::CheckBox, CheckedDisabled, Glyph::None, 0},
    {"Select_UnableUnCheck.png", 16, 16, Kind::CheckBox, UncheckedDisabled, Glyph::None, 0},
    {"check_p.png", 40, 24, Kind::CheckBox, Checked, Glyph::None, 24},
    {"check_h.png", 40, 24, Kind::CheckBox, Unchecked, Glyph::None, 24},
    {"check_d.png", 40, 24, Kind::CheckBox, UncheckedDisabled, Glyph::None, 24},
    // Device-list filter panel
    {"filterSeperater.png", 1, 58, Kind::Separator, Normal, Glyph::None, 0},
    {"ComboBox_small.png", 88, 88, Kind::ComboFaces, Normal, Glyph::None, 0},
    {"btn_filter_nor.png", 24, 24, Kind::SmallButton, Normal, Glyph::Search, 0},
    {"btn_filter_over.png", 24, 24, Kind::SmallButton, Hover, Glyph::Search, 0},
    {"btn_filter_down.png", 24, 24, Kind::SmallButton, Pressed, Glyph::Search, 0},
    // About dialog
    {"AboutPic.png", 356, 58, Kind::AboutBanner, Normal, Glyph::None, 0},
    // Message notifier
    {"btn_settop_normal.png", 20, 20, Kind::TitleButton, Normal, Glyph::Pin, 0},
    {"btn_settop_over.png", 20, 20, Kind::TitleButton, Hover, Glyph::Pin, 0},
    {"btn_setHide_normal.png", 20, 20, Kind::TitleButton, Normal, Glyph::HideDown, 0},
    {"btn_setHide_down.png", 20, 20, Kind::TitleButton, Pressed, Glyph::HideDown, 0},
    {"btn_clear_normal.png", 20, 20, Kind::TitleButton, Normal, Glyph::Trash, 0},
    {"btn_clear_over.png", 20, 20, Kind::TitleButton, Hover, Glyph::Trash, 0},
    {"ListCtrlnew.png", 47, 47, Kind::ListPieces, Normal, Glyph::None, 0},
    // Tool packages page
    {"add_nor.png", 230, 90, Kind::Card, Normal, Glyph::Plus, 0},
    {"add_hov.png", 230, 90, Kind::Card, Hover, Glyph::Plus, 0},
    {"add_pre.png", 230, 90, Kind::Card, Pressed, Glyph::Plus, 0},
    {"add_dis.png", 230, 90, Kind::Card, Disabled, Glyph::Plus, 0},
    {"appDefault_nor.png", 230, 90, Kind::Card, Normal, Glyph::App, 0},
    {"appDefault_hov.png", 230, 90, Kind::Card, Hover, Glyph::App, 0},
    {"appDefault_pre.png", 230, 90, Kind::Card, Pressed, Glyph::App, 0},
    {"appDefault_dis.png", 230, 90, Kind::Card, Disabled, Glyph::App, 0},
    {"delete_nor.png", 30, 30, Kind::RoundButton, Normal, Glyph::Close, 0},
    {"delete_hover.png", 30, 30, Kind::RoundButton, Hover, Glyph::Close, 0},
    {"delete_press.png", 30, 30, Kind::RoundButton, Pressed, Glyph::Close, 0},
    {"down_nor.png", 78, 30, Kind::Switch, Normal, Glyph::Check, 1},
    {"down_hover.png", 78, 30, Kind::Switch, Hover, Glyph::Check, 1},
    {"down_press.png", 78, 30, Kind::Switch, Pressed, Glyph::Check, 1},
    {"down_dis.png", 78, 30, Kind::Switch, Disabled, Glyph::Check, 1},
    {"delect_nor.png", 78, 30, Kind::Switch, Normal, Glyph::Pencil, 0},
    {"delect_hov.png", 78, 30, Kind::Switch, Hover, Glyph::Pencil, 0},
    {"delect_pre.png", 78, 30, Kind::Switch, Pressed, Glyph::Pencil, 0},
    {"delect_dis.png", 78, 30, Kind::Switch, Disabled, Glyph::Pencil, 0},
    // Home device list: batch buttons, row buttons, disabled check box
    {"modify_initialization_nor.png", 130, 30, Kind::Switch, Normal, Glyph::Key, 0},
    {"modify_initialization_hov.png", 130, 30, Kind::Switch, Hover, Glyph::Key, 0},
    {"modify_initialization_pre.png", 130, 30, Kind::Switch, Pressed, Glyph::Key, 0},
    {"modify_initialization_dis.png", 130, 30, Kind::Switch, Disabled, Glyph::Key, 0},
    {"modify_ip_nor.png", 135, 30, Kind::Switch, Normal, Glyph::Network, 0},
    {"modify_ip_hov.png", 135, 30, Kind::Switch, Hover, Glyph::Network, 0},
    {"modify_ip_pre.png", 135, 30, Kind::Switch, Pressed, Glyph::Network, 0},
    {"modify_ip_dis.png", 135, 30, Kind::Switch, Disabled, Glyph::Network, 0},
    {"input_nor.png", 98, 30, Kind::Switch, Normal, Glyph::HideDown, 0},
    {"input_hov.png", 98, 30, Kind::Switch, Hover, Glyph::HideDown, 0},
    {"input_pre.png", 98, 30, Kind::Switch, Pressed, Glyph::HideDown, 0},
    {"input_dis.png", 98, 30, Kind::Switch, Disabled, Glyph::HideDown, 0},
    {"output_nor.png", 105, 30, Kind::Switch, Normal, Glyph::Upgrade, 0},
    {"output_hov.png", 105, 30, Kind::Switch, Hover, Glyph::Upgrade, 0},
    {"output_pre.png", 105, 30, Kind::Switch, Pressed, Glyph::Upgrade, 0},
    {"output_dis.png", 105, 30, Kind::Switch, Disabled, Glyph::Upgrade, 0},
    {"ipadd_nor.png", 92, 30, Kind::Switch, Normal, Glyph::Plus, 0},
    {"ipadd_hov.png", 92, 30, Kind::Switch, Hover, Glyph::Plus, 0},
    {"ipadd_pre.png", 92, 30, Kind::Switch, Pressed, Glyph::Plus, 0},
    {"ipadd_dis.png", 92, 30, Kind::Switch, Disabled, Glyph::Plus, 0},
    {"list_ip_n.png", 24, 24, Kind::SmallButton, Normal, Glyph::Network, 0},
    {"list_ip_h.png", 24, 24, Kind::SmallButton, Hover, Glyph::Network, 0},
    {"list_ip_p.png", 24, 24, Kind::SmallButton, Pressed, Glyph::Network, 0},
    {"list_ip_d.png", 24, 24, Kind::SmallButton, Disabled, Glyph::Network, 0},
    {"digital_n.png", 24, 24, Kind::SmallButton, Normal, Glyph::Search, 0},
    {"digital_h.png", 24, 24, Kind::SmallButton, Hover, Glyph::Search, 0},
    {"digital_p.png", 24, 24, Kind::SmallButton, Pressed, Glyph::Search, 0},
    {"digital_d.png", 24, 24, Kind::SmallButton, Disabled, Glyph::Search, 0},
    {"ie_n.png", 24, 24, Kind::SmallButton, Normal, Glyph::Home, 0},
    {"ie_h.png", 24, 24, Kind::SmallButton, Hover, Glyph::Home, 0},
    {"ie_p.png", 24, 24, Kind::SmallButton, Pressed, Glyph::Home, 0},
    {"ie_d.png", 24, 24, Kind::SmallButton, Disabled, Glyph::Home, 0},
    {"Select_Unable.png", 16, 16, Kind::CheckBox, UncheckedDisabled, Glyph::None, 0},
    // Manual add dialog
    {"btn-dis.png", 72, 25, Kind::PushButton, Disabled, Glyph::None, 0},
    {"ComboBox_long.png", 300, 88, Kind::ComboFaces, Normal, Glyph::None, 0},
    // Device kinds
    {"icon_ipc.png", 16, 16, Kind::DeviceIcon, Normal, Glyph::Camera, 0},
    {"icon_sd.png", 16, 16, Kind::DeviceIcon, Normal, Glyph::Dome, 0},
    {"icon_dvr.png", 16, 16, Kind::DeviceIcon, Normal, Glyph::Recorder, 0},
    {"icon_nvr.png", 16, 16, Kind::DeviceIcon, Normal, Glyph::Nvr, 0},
    // Video window
    {"NoVideo.png", 160, 120, Kind::NoVideo, Normal, Glyph::Camera, 0},
    {"btn_videoclose.png", 16, 16, Kind::OverlayButton, Normal, Glyph::Close, 0},
    {"btn_videoclosedown.png", 16, 16, Kind::OverlayButton, Pressed, Glyph::Close, 0},
    {"btn_videosnap.png", 16, 16, Kind::OverlayButton, Normal, Glyph::Snapshot, 0},
    {"btn_videosnapdown.png", 16, 16, Kind::OverlayButton, Pressed, Glyph::Snapshot, 0},
    {"btn_propertynor.png", 16, 16, Kind::OverlayButton, Normal, Glyph::Sliders, 0},
    {"btn_propertydown.png", 16, 16, Kind::OverlayButton, Pressed, Glyph::Sliders, 0},
    {"btn_videorecord.png", 16, 16, Kind::OverlayButton, Normal, Glyph::Record, 0},
    {"btn_videorecordcheck.png", 16, 16, Kind::OverlayButton, Checked, Glyph::RecordOn, 0},
    // Scene widgets: camera, marker (normal and dragged) and the simulated figure
    {"scene_camera.png", 30, 24, Kind::OverlayButton, Normal, Glyph::Camera, 0},
    {"scene_marker.png", 45, 18, Kind::OverlayButton, Normal, Glyph::Pin, 0},
    {"scene_marker_drag.png", 45, 18, Kind::OverlayButton, Pressed, Glyph::Pin, 0},
    {"scene_person.png", 60, 120, Kind::OverlayButton, Normal, Glyph::User, 0},
    // Slider cursor and tree state icon
    {"hand_pointing.png", 32, 32, Kind::Cursor, Normal, Glyph::None, 0},
    // Address field frame, slider sprite, progress bar chunk and track
    {"bg_ipedit_nor.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xFFFFFF},
    {"bg_ipedit_dis.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xE6E6E6},
    {"slider.png", 341, 25, Kind::SliderSheet, Normal, Glyph::None, 0},
    {"progress_active.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0x2F8FEF},
    {"progress_maskleft.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xE1E5EB},
    {"progress_maskright.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xE1E5EB},
    {"mac_close_nor.png", 16, 16, Kind::RoundButton, Normal, Glyph::Close, 0},
    // Playback time line: lane scroll, zoom, day arrows, name column and background
    {"ppp_lane_up_n.png", 24, 24, Kind::TitleButton, Normal, Glyph::ChevronUp, 0},
    {"ppp_lane_up_h.png", 24, 24, Kind::TitleButton, Hover, Glyph::ChevronUp, 0},
    {"ppp_lane_up_p.png", 24, 24, Kind::TitleButton, Pressed, Glyph::ChevronUp, 0},
    {"ppp_lane_up_d.png", 24, 24, Kind::TitleButton, Disabled, Glyph::ChevronUp, 0},
    {"ppp_lane_down_n.png", 24, 24, Kind::TitleButton, Normal, Glyph::Chevron, 0},
    {"ppp_lane_down_h.png", 24, 24, Kind::TitleButton, Hover, Glyph::Chevron, 0},
    {"ppp_lane_down_p.png", 24, 24, Kind::TitleButton, Pressed, Glyph::Chevron, 0},
    {"ppp_lane_down_d.png", 24, 24, Kind::TitleButton, Disabled, Glyph::Chevron, 0},
    {"ppp_zoom_less.png", 24, 24, Kind::TitleButton, Normal, Glyph::Minimize, 0},
    {"ppp_zoom_more.png", 24, 24, Kind::TitleButton, Normal, Glyph::Plus, 0},
    {"ppp_prev_day_d.png", 20, 20, Kind::TitleButton, Disabled, Glyph::ChevronLeft, 0},
    {"ppp_prev_day_n.png", 20, 20, Kind::TitleButton, Hover, Glyph::ChevronLeft, 0},
    {"ppp_next_day_d.png", 20, 20, Kind::TitleButton, Disabled, Glyph::ChevronRight, 0},
    {"ppp_next_day_n.png", 20, 20, Kind::TitleButton, Hover, Glyph::ChevronRight, 0},
    {"ppp_name_column.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0x3A3D42},
    {"ppp_background.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0x2A2C30},
    // Device configuration window: encode page panels, tabs, options, fields, the
    // full-screen button on the video and the account dialog's background
    {"start.png", 240, 241, Kind::PanelPicture, Normal, Glyph::Camera, 0},
    {"loadfaile.png", 240, 241, Kind::PanelPicture, Disabled, Glyph::Warning, 0},
    {"loading.gif", 351, 341, Kind::Spinner, Normal, Glyph::None, 12},
    {"border.png", 1, 34, Kind::Solid, Normal, Glyph::None, 0xD5DBE3},
    {"tabAll_Check.png", 134, 35, Kind::TabFace, Checked, Glyph::None, 0},
    {"tabAll_unCheck.png", 134, 35, Kind::TabFace, Unchecked, Glyph::None, 0},
    {"radio_check.png", 16, 16, Kind::RadioDot, Checked, Glyph::None, 0},
    {"radio_uncheck.png", 16, 16, Kind::RadioDot, Unchecked, Glyph::None, 0},
    {"button_n.png", 145, 35, Kind::PushButton, Normal, Glyph::None, 0},
    {"button_h.png", 145, 35, Kind::PushButton, Hover, Glyph::None, 1}, // the cloud page's face for white text
    {"button_p.png", 145, 35, Kind::PushButton, Pressed, Glyph::None, 0},
    {"button_d.png", 145, 35, Kind::PushButton, Disabled, Glyph::None, 0},
    {"ComboBox.png", 151, 110, Kind::ComboSheet, Normal, Glyph::None, 0},
    {"bg_time_noal.png", 182, 99, Kind::TimeField, Normal, Glyph::None, 0},
    // A time field's step arrows, where its skin names none (the date-time control's own).
    {"time_up.png", 21, 13, Kind::SpinButton, Normal, Glyph::ChevronUp, 0},
    {"time_up_press.png", 21, 13, Kind::SpinButton, Pressed, Glyph::ChevronUp, 0},
    {"time_up_dis.png", 21, 13, Kind::SpinButton, Disabled, Glyph::ChevronUp, 0},
    {"time_down.png", 21, 13, Kind::SpinButton, Normal, Glyph::Chevron, 0},
    {"time_down_press.png", 21, 13, Kind::SpinButton, Pressed, Glyph::Chevron, 0},
    {"time_down_dis.png", 21, 13, Kind::SpinButton, Disabled, Glyph::Chevron, 0},
    {"max_press.png", 24, 24, Kind::OverlayButton, Normal, Glyph::Expand, 0},
    {"max_hover.png", 24, 24, Kind::OverlayButton, Hover, Glyph::Expand, 0},
    {"max_disabled.png", 24, 24, Kind::OverlayButton, Disabled, Glyph::Expand, 0},
    {"min_press.png", 24, 24, Kind::OverlayButton, Normal, Glyph::Shrink, 0},
    {"min_hover.png", 24, 24, Kind::OverlayButton, Hover, Glyph::Shrink, 0},
    {"min_disabled.png", 24, 24, Kind::OverlayButton, Disabled, Glyph::Shrink, 0},
    {"background.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xFFFFFF},
    // Password reset page: batch buttons, row buttons, way icons, result icons; QR-code dialog
    {"batchreset_nor.png", 160, 30, Kind::Switch, Normal, Glyph::Key, 0},
    {"batchreset_hov.png", 160, 30, Kind::Switch, Hover, Glyph::Key, 0},
    {"batchreset_pre.png", 160, 30, Kind::Switch, Pressed, Glyph::Key, 0},
    {"batchreset_dis.png", 160, 30, Kind::Switch, Disabled, Glyph::Key, 0},
    {"upgrade_n.png", 76, 23, Kind::PushButton, Normal, Glyph::None, 1},
    {"upgrade_h.png", 76, 23, Kind::PushButton, Hover, Glyph::None, 1},
    {"upgrade_p.png", 76, 23, Kind::PushButton, Pressed, Glyph::None, 1},
    {"upgrade_d.png", 76, 23, Kind::PushButton, Disabled, Glyph::None, 1},
    {"QR.png", 20, 20, Kind::SmallButton, Normal, Glyph::Snapshot, 0},
    {"QR_old.png", 20, 20, Kind::SmallButton, Disabled, Glyph::Snapshot, 0},
    {"xml.png", 20, 20, Kind::SmallButton, Normal, Glyph::Template, 0},
    {"error.png", 16, 16, Kind::RoundButton, Normal, Glyph::Close, 0},
    {"erro_hover.png", 16, 16, Kind::RoundButton, Hover, Glyph::Close, 0},
    {"erro_press.png", 16, 16, Kind::RoundButton, Pressed, Glyph::Close, 0},
    {"ok.png", 16, 16, Kind::SmallButton, Normal, Glyph::Check, 0},
    {"ok_hover.png", 16, 16, Kind::SmallButton, Hover, Glyph::Check, 0},
    {"ok_press.png", 16, 16, Kind::SmallButton, Pressed, Glyph::Check, 0},
    // Cloud upgrade page: Get and Save above the list, a failed check's Refresh in its row
    {"cloud_get_n.png", 78, 30, Kind::Switch, Normal, Glyph::Plus, 0},
    {"cloud_get_h.png", 78, 30, Kind::Switch, Hover, Glyph::Plus, 0},
    {"cloud_get_p.png", 78, 30, Kind::Switch, Pressed, Glyph::Plus, 0},
    {"cloud_get_d.png", 78, 30, Kind::Switch, Disabled, Glyph::Plus, 0},
    {"cloud_save_n.png", 78, 30, Kind::Switch, Normal, Glyph::Check, 0},
    {"cloud_save_h.png", 78, 30, Kind::Switch, Hover, Glyph::Check, 0},
    {"cloud_save_p.png", 78, 30, Kind::Switch, Pressed, Glyph::Check, 0},
    {"cloud_save_d.png", 78, 30, Kind::Switch, Disabled, Glyph::Check, 0},
    {"uodate_nor.png", 16, 16, Kind::SmallButton, Normal, Glyph::Refresh, 0},
    {"uodate_hov.png", 16, 16, Kind::SmallButton, Hover, Glyph::Refresh, 0},
    {"uodate_pre.png", 16, 16, Kind::SmallButton, Pressed, Glyph::Refresh, 0},
    // Local upgrade page: the hidden Filter tab and the batch button
    {"tabFilter_Check.png", 134, 35, Kind::TabFace, Checked, Glyph::None, 0},
    {"tabFilter_unCheck.png", 134, 35, Kind::TabFace, Unchecked, Glyph::None, 0},
    {"batchupgrade_nor.png", 180, 30, Kind::Switch, Normal, Glyph::Upgrade, 0},
    {"batchupgrade_hov.png", 180, 30, Kind::Switch, Hover, Glyph::Upgrade, 0},
    {"batchupgrade_pre.png", 180, 30, Kind::Switch, Pressed, Glyph::Upgrade, 0},
    {"batchupgrade_dis.png", 180, 30, Kind::Switch, Disabled, Glyph::Upgrade, 0},
    // Batch system configuration tree: title band above the filter box.
    {"tittle.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xE8ECF2},
    {"scrollbar.png", 8, 8, Kind::Solid, Normal, Glyph::None, 0xC9CED6},
    {"treeCheckbox.png", 14, 14, Kind::CheckBox, Checked, Glyph::None, 0},
    {"treeState.png", 14, 14, Kind::SmallButton, Normal, Glyph::Chevron, 0},
    {"ComboBox_big.png", 500, 88, Kind::ComboFaces, Normal, Glyph::None, 0},
    // Request-file wizard: the progress bar of each step
    {"step1.png", 630, 40, Kind::StepBar, Normal, Glyph::None, 1},
    {"step2.png", 630, 40, Kind::StepBar, Normal, Glyph::None, 2},
    {"step3.png", 630, 40, Kind::StepBar, Normal, Glyph::None, 3},
    // Template page: tab icons, the new-template tile of the starting choice, kind buttons
    {"mode_edit.png", 32, 32, Kind::OverlayButton, Normal, Glyph::Pencil, 0},
    {"mode_using.png", 32, 32, Kind::OverlayButton, Normal, Glyph::Sliders, 0},
    // The template tab's starting choice: its two cards. The tool page's tiles start with the
    // load card too, until each takes its tool's own pictures.
    {"loadmode_nor.png", 200, 155, Kind::Card, Normal, Glyph::OpenFolder, 0},
    {"loadmode_over.png", 200, 155, Kind::Card, Hover, Glyph::OpenFolder, 0},
    {"loadmode_down.png", 200, 155, Kind::Card, Pressed, Glyph::OpenFolder, 0},
    {"loadmode_dis.png", 200, 155, Kind::Card, Disabled, Glyph::OpenFolder, 0},
    {"addmode_nor.png", 200, 155, Kind::Card, Normal, Glyph::Plus, 0},
    {"addmode_over.png", 200, 155, Kind::Card, Hover, Glyph::Plus, 0},
    {"addmode_down.png", 200, 155, Kind::Card, Pressed, Glyph::Plus, 0},
    {"addmode_dis.png", 200, 155, Kind::Card, Disabled, Glyph::Plus, 0},
    {"TmpType_Check.png", 165, 39, Kind::PushButton, Hover, Glyph::None, 0},
    {"TmpType_unCheck.png", 165, 39, Kind::PushButton, Normal, Glyph::None, 0},
    // Template progress dialogs: waiting for a cancelled batch to end
    {"waitting.gif", 30, 30, Kind::Spinner, Normal, Glyph::None, 12},
    // Template apply results: a row's ok or error mark
    {"ok_32x32.png", 32, 32, Kind::SmallButton, Normal, Glyph::Check, 0},
    {"error_32x32.png", 32, 32, Kind::RoundButton, Normal, Glyph::Close, 0},
    // Template application tab: the arrow from the template to its devices, OK and Return
    {"toRight.png", 40, 40, Kind::SmallButton, Normal, Glyph::ChevronRight, 0},
    {"btnTem_nor.png", 155, 45, Kind::PushButton, Normal, Glyph::None, 1},
    {"btnTem_over.png", 155, 45, Kind::PushButton, Hover, Glyph::None, 1},
    {"btnTem_down.png", 155, 45, Kind::PushButton, Pressed, Glyph::None, 1},
    {"btnTem_dis.png", 155, 45, Kind::PushButton, Disabled, Glyph::None, 1},
    // Program icon
    {"main.ico", 32, 32, Kind::Icon, Normal, Glyph::None, 0},
};
// clang-format on

// Pictures the program loads from its own folder (beside the executable), not from the skin.
// clang-format off
inline const Entry kProgramPictures[] = {
    // "Find Password": the after-sales app and messenger account, shown on hover
    {"APP.bmp", 120, 120, Kind::HoverCard, Normal, Glyph::App, 0},
    {"WeiXin.bmp", 120, 120, Kind::HoverCard, Normal, Glyph::User, 0},
};
// clang-format on

} // namespace skin
