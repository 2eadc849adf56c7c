// The run settings parser: any list of texts. The arrangement of options
// before files keeps the texts it was given; the result is one of the three
// outcomes, the texts taken stay within the list and the message is a
// terminated text of its buffer's size.
#include <algorithm>
#include <string>
#include <vector>

#include "app/settings.h"
#include "fuzz_target.h"

FUZZ_TARGET(settings)
{
    std::vector<std::string> texts(1);
    // One text more than the parser takes, so that its limit is reached too.
    for (size_t i = 0; i < size && texts.size() <= SETTINGS_MAX_TEXTS + 1; i++) {
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back() += static_cast<char>(data[i]);
    }
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    std::vector<char*> arranged(pointers.size());
    int total = -1;
    int options = settingsArrange(static_cast<int>(pointers.size()), pointers.data(), arranged.data(), &total);
    FUZZ_CHECK(options >= 0 && options <= total && total <= static_cast<int>(pointers.size()),
               "%d options of %d texts arranged from %zu", options, total, pointers.size());
    for (int i = 0; i < total; i++)
        FUZZ_CHECK(std::find(pointers.begin(), pointers.end(), arranged[i]) != pointers.end(),
                   "arranged text %d is none of the texts", i);
    RunSettings out;
    int used = -1;
    char error[SETTINGS_ERROR_SIZE + 1];
    error[SETTINGS_ERROR_SIZE] = 'X';
    SettingsResult result = settingsParse(static_cast<int>(pointers.size()), pointers.data(), &out, &used, error);
    FUZZ_CHECK(result == SETTINGS_OK || result == SETTINGS_HELP || result == SETTINGS_ERROR, "result %d", result);
    FUZZ_CHECK(used >= 0 && used <= static_cast<int>(pointers.size()), "used %d of %zu texts", used, pointers.size());
    FUZZ_CHECK(error[SETTINGS_ERROR_SIZE] == 'X' && memchr(error, 0, SETTINGS_ERROR_SIZE), "message overran");
    FUZZ_CHECK(result != SETTINGS_ERROR || error[0] != '\0', "an error without a message");
    FUZZ_CHECK(strlen(settingsUsage()) > 0, "no usage text");
}
