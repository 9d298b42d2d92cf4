// Who made the program and where to find them: shown by the About box and opened by the home
// page command. Change them here only.
#pragma once

namespace zelvana::about {

inline constexpr char kAuthor[] = "The Zelvana developers";
inline constexpr char kHomePage[] = "https://zelvana.example.org/";
inline constexpr char kEmail[] = "zelvana@example.org";

}  // namespace zelvana::about
