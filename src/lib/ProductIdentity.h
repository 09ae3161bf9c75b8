/*
 * Compile-time constants for the product's name, version and identifier and for its main window.
 */
#pragma once

namespace korvela::host {

inline constexpr char PRODUCT_NAME[] = "KORVELA Finance";
inline constexpr char PRODUCT_VERSION[] = "0.2.0";
inline constexpr char PRODUCT_AUTHOR[] = "KORVELA";
// Not plain ASCII, so the file has to stay UTF-8.
inline constexpr char PRODUCT_DESCRIPTION[] = "KORVELA Finance - 経費・売上・利益管理";
inline constexpr char APP_IDENTIFIER[] = "com.korvela.finance";

inline constexpr char WINDOW_LABEL[] = "main";
inline constexpr char WINDOW_TITLE[] = "KORVELA Finance";
inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 820;
// The starting size above should stay at or over this minimum.
inline constexpr int WINDOW_MIN_WIDTH = 1024;
inline constexpr int WINDOW_MIN_HEIGHT = 700;

}  // namespace korvela::host
