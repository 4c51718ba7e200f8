#pragma once

#include <QString>

#include <stdexcept>

namespace parvox {

// A model that cannot be installed.
class PullError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's "pull": installs a speech model, by the alias the application
// asks for, into the models folder. Nothing is downloaded: the recogniser's
// model comes with the system (Debian's pocketsphinx-en-us), so the
// recognition model's folder receives a link to it once the recogniser has
// loaded it, and the speaker model's folder a note that there is none to
// install (the engine gives no speaker numbers). Each install ends by writing
// a "<name>.verified" marker into a subfolder of the model's folder, the mark
// that the application looks for; a repeated pull replaces the earlier one.
namespace ModelPull {

// The folder below the models folder that an alias installs, or empty for
// an alias the engine does not know.
QString folderFor(const QString &alias);

// Installs the model of `alias` into `modelsFolder`, taking the recogniser's
// files from `recognizerModel`. Returns the marker written. Throws PullError.
QString install(const QString &alias, const QString &modelsFolder, const QString &recognizerModel);

} // namespace ModelPull
} // namespace parvox
