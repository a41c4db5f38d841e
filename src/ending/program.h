// What the program calls itself: the banner's lines and the credit the scene
// file's first line carries.
#pragma once

namespace sylvaxis {

inline constexpr const char* kProgramTitle = "Sylvaxis V1.0";
inline constexpr const char* kVersion = "1.0";
inline constexpr const char* kCredit = "(c) 2026 the Sylvaxis authors";
inline constexpr const char* kContact = "Home and contact: the Sylvaxis repository, README.md";
inline constexpr const char* kPurpose = "Creates 3d fractal trees in Povray 2.0 format";

// The banner a run opens its console with, a line each.
inline constexpr const char* kBannerLines[] = {kProgramTitle, "", kCredit, kContact, "", kPurpose};

// The line before the first key wait, once the part files are open.
inline constexpr const char* kGrowPrompt = "Ok - Press any key to generate tree";

}  // namespace sylvaxis
