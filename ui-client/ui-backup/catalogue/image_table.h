// The numbered images of the catalogue: file in the image folder and design
// size at a factor of 1. The artwork generator draws from the same table.
#ifndef LOFTRA_CATALOGUE_IMAGE_TABLE_H
#define LOFTRA_CATALOGUE_IMAGE_TABLE_H

struct CatalogueImage {
    const char* file;
    int width;
    int height;
};

inline constexpr int kCatalogueImageCount = 73;

inline constexpr CatalogueImage kCatalogueImages[kCatalogueImageCount] = {
    {"512.png", 48, 48},
    {"bg_tutorial_1.png", 22, 22},  // shadow, clockwise from the top-left corner
    {"bg_tutorial_2.png", 22, 22},
    {"bg_tutorial_3.png", 22, 22},
    {"bg_tutorial_5.png", 22, 22},
    {"bg_tutorial_8.png", 22, 22},
    {"bg_tutorial_7.png", 22, 22},
    {"bg_tutorial_6.png", 22, 22},
    {"bg_tutorial_4.png", 22, 22},
    {"wizerd_bg.png", 620, 420},
    {"wizard_bkg_h.png", 620, 420},
    {"icon_hb.png", 16, 16},
    {"bt_create.png", 41, 28},
    {"bt_language_normal.png", 40, 28},
    {"bt_language_hover.png", 40, 28},
    {"bt_language_press.png", 40, 28},
    {"wizard.png", 580, 220},
    {"icon_info.png", 18, 18},
    {"wizard2.png", 556, 200},
    {"status_m_backing_up.png", 96, 96},
    {"status_m_done.png", 96, 96},
    {"status_m_pause.png", 96, 96},
    {"status_m_error.png", 96, 96},
    {"status_m_connect.png", 96, 96},
    {"grid_arrow1.png", 28, 28},
    {"grid_arrow2.png", 28, 28},
    {"bt_del.png", 20, 20},
    {"bt_del_disable.png", 20, 20},
    {"bt_icon_create2.png", 18, 18},
    {"bt_download.png", 20, 20},
    {"icon_information.png", 48, 48},
    {"icon_question.png", 48, 48},
    {"timeline_calendar.png", 32, 32},
    {"timeline_calendar_hover.png", 32, 32},
    {"timeline_calendar.png", 32, 32},  // pressed: the same file as 32
    {"bt_pagebar_next.png", 24, 24},
    {"bt_pagebar_next_disable.png", 28, 28},
    {"bt_pagebar_next_hover.png", 28, 28},
    {"bt_pagebar_next_press.png", 28, 28},
    {"bt_pagebar_prev.png", 24, 24},
    {"bt_pagebar_prev_disable.png", 28, 28},
    {"bt_pagebar_prev_hover.png", 28, 28},
    {"bt_pagebar_prev_press.png", 28, 28},
    {"icon_advanced_search.png", 34, 24},
    {"icon_advanced_search_hover.png", 34, 24},
    {"icon_advanced_search_press.png", 34, 24},
    {"bt_pagebar_first.png", 28, 28},
    {"bt_pagebar_first_disable.png", 28, 28},
    {"bt_pagebar_first_press.png", 28, 28},
    {"bt_pagebar_first_hover.png", 28, 28},
    {"bt_pagebar_last.png", 28, 28},
    {"bt_pagebar_last_disable.png", 28, 28},
    {"bt_pagebar_last_press.png", 28, 28},
    {"bt_pagebar_last_hover.png", 28, 28},
    {"pathbar_arrow.png", 12, 12},
    {"bt_back_normal.png", 22, 22},
    {"bt_back_disable.png", 22, 22},
    {"bt_next_normal.png", 22, 22},
    {"bt_next_disable.png", 22, 22},
    {"bt_pagebar_loading.png", 28, 28},
    {"bt_pagebar_loading_hover.png", 28, 28},
    {"bt_pagebar_loading_press.png", 28, 28},
    {"folder.png", 24, 24},
    {"folder_removed.png", 24, 24},
    {"timeline_scroll_left.png", 30, 28},
    {"timeline_scroll_left_hover.png", 30, 28},
    {"timeline_scroll_right.png", 30, 28},
    {"timeline_scroll_right_hover.png", 30, 28},
    {"bt_show_remove.png", 28, 28},
    {"bt_hide_remove.png", 28, 28},
    {"bt_downloadq.png", 28, 28},
    {"timeline_now.png", 30, 28},
    {"timeline_now_hover.png", 30, 28},
};

// The file-type icon keys (the fallback "xxx" last); each has key.png and
// key_removed.png in the file-type icon folder. An icon stands for every
// extension of its key, so its label names that kind of file rather than one
// format of it; the fallback has none.
struct FileTypeIcon {
    const char* key;
    const char* label;
};

inline constexpr FileTypeIcon kFileTypeIcons[] = {
    {"bmp", "IMAGE"}, {"htm", "WEB"},   {"avi", "VIDEO"}, {"mp3", "AUDIO"}, {"iso", "DISC"}, {"doc", "DOC"},
    {"xls", "SHEET"}, {"ppt", "SLIDE"}, {"acc", "DB"},    {"swf", "FLASH"}, {"ttf", "FONT"}, {"js", "CODE"},
    {"ai", "AI"},     {"exe", "EXE"},   {"fla", "FLA"},   {"idn", "IDN"},   {"psd", "PSD"},  {"pdf", "PDF"},
    {"txt", "TXT"},   {"zip", "ZIP"},   {"xxx", ""}};

// Design side of a file-type icon.
inline constexpr int kFileTypeIconSide = 24;

#endif
