/*
 * Copies a picked image into the application folder under a name built from the clock and returns
 * the new path. Every step sits in one try block, so an exception from the picker, the path or the
 * copy ends in the same notice and an empty result.
 */
#include "LogoFile.h"

#include "AppContext.h"

namespace korvela::shell {

std::optional<std::string> chooseLogoFile(AppContext& context) {
    try {
        const auto chosen = context.files.pickFile({"画像", {"png", "jpg", "jpeg", "webp"}});
        if (!chosen) return std::nullopt;
        const auto dot = chosen->rfind('.');
        const auto slash = chosen->find_last_of("/\\");
        const bool hasExtension =
            dot != std::string::npos && (slash == std::string::npos || dot > slash);
        // A dot in a folder name does not count: "/pics.v2/logo" falls back to "png", while
        // "/pics/logo.webp" gives "webp".
        const std::string extension = hasExtension ? chosen->substr(dot + 1) : "png";
        const std::string name = "logo-" +
                                 std::to_string(context.clock.now().time_since_epoch().count()) +
                                 "." + extension;
        const std::string destination = context.files.joinPath({context.db.getAppDataDir(), name});
        context.files.copyFileTo(*chosen, destination);
        return destination;
    } catch (const std::exception& e) {
        qWarning("logo select failed %s", e.what());
        context.showToast(QStringLiteral("error"), QStringLiteral("ロゴの読み込みに失敗しました"));
        return std::nullopt;
    }
}

}  // namespace korvela::shell
