#pragma once
// Colour statistics of an RGBA8 image and the material classifier. Pure functions: no state,
// no I/O, no failure.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace dat {

struct SurfaceStats {
  std::array<float, 3> mean_rgb{};  // mean red, green, blue, each channel as byte / 255
  std::array<float, 3> std_dev{};   // population standard deviations, same scale
  float luminance = 0;              // mean per-pixel luminance
  float variance = 0;               // population variance of the per-pixel luminance
  float dominant_hue = 0;           // HSV hue of the mean colour, degrees
  float saturation = 0;             // HSV saturation of the mean colour
};

enum class MaterialCategory : std::uint8_t {
  Stone, Wood, Metal, Sand, Lava, Water, Foliage, Cloth, Dirt, Snow, Brick, Tile, Generic,
};

// The category's display name ("Stone", "Wood", ...).
std::string_view category_name(MaterialCategory category);

// Statistics of width × height pixels, four bytes each (alpha is never read). An image without
// pixels, or a buffer too short for its size, gives the all-zero record.
SurfaceStats compute_stats(std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height);

// The first of the fixed threshold rules that holds; only bits 0x04, 0x10 and 0x40 of
// `surface_type` take part.
MaterialCategory classify(const SurfaceStats& stats, std::uint32_t surface_type);

// The category and the number of the rule that decided it, 1 to 12 in the order the rules are
// tried (12: none of the others held, Generic).
struct Classification {
  MaterialCategory category = MaterialCategory::Generic;
  std::uint8_t rule = 12;
};
Classification classify_with_rule(const SurfaceStats& stats, std::uint32_t surface_type);

// Every category, in the order above (the order the corrections file documents).
inline constexpr std::array<MaterialCategory, 13> kAllCategories = {
    MaterialCategory::Stone, MaterialCategory::Wood,  MaterialCategory::Metal,
    MaterialCategory::Sand,  MaterialCategory::Lava,  MaterialCategory::Water,
    MaterialCategory::Foliage, MaterialCategory::Cloth, MaterialCategory::Dirt,
    MaterialCategory::Snow,  MaterialCategory::Brick, MaterialCategory::Tile,
    MaterialCategory::Generic};

// What the rules read of a surface: its statistics, single precision, and the type's flags.
struct RuleInputs {
  float r = 0, g = 0, b = 0;  // mean channels
  float l = 0;                // luminance
  float v = 0;                // variance of the luminance
  float h = 0;                // dominant hue, degrees
  float sat = 0;              // saturation
  bool lava_flag = false;     // surface type 0x40
  bool water_flag = false;    // 0x10
  bool foliage_flag = false;  // 0x04
};

// One rule of the classifier: what holds, what it gives, and both as a person reads them (R,
// G, B the mean channels, L luminance, V its variance, H hue, S saturation, F the surface
// type). The table is the classifier itself; what shows the rules (the gallery) reads it too.
struct ClassifierRule {
  std::uint8_t number = 0;  // 1 to 12, the order they are tried in
  std::string_view condition;
  std::string_view gives;  // "Lava", "Wood if L < 0.35, else Dirt", ...
  bool (*holds)(const RuleInputs&) = nullptr;
  MaterialCategory (*category)(const RuleInputs&) = nullptr;
};
std::span<const ClassifierRule> classifier_rules();

}  // namespace dat
