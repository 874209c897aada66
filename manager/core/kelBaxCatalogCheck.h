// Catalogs are arrays sized by their enum's count, so a text left out of an initializer would be a
// null pointer, found only when that message is printed. Each catalog is checked whole, at compile
// time, where it is defined.
#pragma once

template <typename Catalog> constexpr bool KelBaxCatalogIsWhole(const Catalog &catalog) {
  for (const auto &language : catalog)
    for (const char *text : language)
      if (text == nullptr)
        return false;
  return true;
}
