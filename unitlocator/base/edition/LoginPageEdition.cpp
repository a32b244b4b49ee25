/*
 * Derives every login page switch by its own test on the edition number, so an unlisted edition
 * gets all of them false.
 */
#include "base/edition/LoginPageEdition.h"

#include "base/edition/EditionList.h"

LoginPageEdition LoginPageEditionFor(int edition)
{
    LoginPageEdition e;
    e.boldLabels = edition == 40;
    e.userNameLabel = edition == 40;
    e.hidesPort = edition == 31;
    e.probesFirstLogin = EditionIn({0, 30, 37, 38, 39, 40, 45}, edition);
    e.loginWaitsForProbe = EditionIn({37, 38, 39, 40}, edition);
    return e;
}
