/*
 * Reads the pairs from the text file one item at a time, so nextNumber and name have to be called
 * alternately.
 */
#include "door/core/conflist.h"

#include <cmath>

#include "common/text.h"

namespace volmar {

bool ConferenceListReader::nextNumber(double& number) {
  if (file_.atEndOfData()) return false;
  numberText_ = file_.readNumberText();
  number = std::nearbyint(textValue(numberText_));
  return true;
}

std::string ConferenceListReader::name() { return upperAscii(file_.readItem()); }

}  // namespace volmar
