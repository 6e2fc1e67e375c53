#include "KavoraDaemon/Core/User.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PrivateFile.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSslCertificate>

using kavora::daemon::User;

namespace {

// The built-in client identity: a PKCS#12 bundle written as hexadecimal text
// and passed through the request-field transform. A root-only settings file
// may replace it (and its pass phrase) per installation.
const char kBuiltInIdentity[] =
        "QU53REFNd0RVTXpEZ000RElNd3pCTmhUQVl3VElNelRBTXpEaE1oREFNeGpBTnlqRU01R2dONERZTjRtWU53ekZNa0RBTXhEaE5o"
        "ekFNd2pGTWhEQU95RFlOd0drWjRESU13ekFaNWpnT3pUQU0waklNMERBTTVEZ055akVONG1ZTjREWk1rR0FOd3pGTmh6QU0yRGdN"
        "MERNTXpqTU13RFFPeURJTXlEQVp3akVNNERJTXd6QU00akFOd0RZTzRUWk1oalFPMkRCT21EY1p3RGNNeERBTXd6QU0xVGNOeWpF"
        "TTVHZ040RFlONG1ZTnd6Rk1rREJNa0RRTnpUQVl5VGtNd3pBTTVEZ055akVONG1ZTjREWk1rR0FOd3pFTnpUQk1qREVNMERRWXd6"
        "aE9oVFVNeDJsTmtUVlptRE1ad1dJTXl6QU00RE1Nd2pBTXdEWk1qREJNaGpRTzREWk9tRGNPMkRBTXlEQVp3RGtOelRBTXdERU0y"
        "RFlad0RrTTBEZ08yREFOMWpBTXdUTU55REVNeEdBTXdUSk5pR0ZOalRjTTN6Vk1sVFlNNFdOTmhXWVoxalFZd1djTjNqUVkxemtZ"
        "enpnT3lETU13R01NMURnWTV6Wk9pV2dNMFRVTTB6Tk5tMkpOazJKTWhEZ014VElOMmpCT2hEWVkyV1lad2pjTzFUZ1p6alZNaVdZ"
        "TjR6ZE9oVFJNa0doWmtUUk9sV2RaaFRZTzVXRVowVEZZbFdoTmhEVU54allNMG1VWjJqUU14bVJZa21rTTBEWlloVFlNd0daTWgy"
        "QU00VE1NNHpWWmxHVU8wRFpOakRGWWlqRU4wVFVZeGpNWXlXSU0zV0VZNVdkWWxURU16ekJPbERFWTF6Sk9tV0lOM0dOTmgyY00z"
        "REpPakdaTmxXZ1p4VE1NNWpFWjJqSU0xelpZaGpVWjVXSU13ekJObHpGTm16Vk1sbWRObHpFWjFtSU0weklNNVRNWnptWVkxelpa"
        "am1nTTFqVU95VFFNNERZTzFHQlptVFJNaVdVT3lXQU01elFOMlRRTzRHSU8yV1JZaG1FWXh6TU0zMmtaelRWTmttWVl6ek5PbERj"
        "TndUTU13bVpNa2pjTTRqTU00MmNNeERsT2pERlltVFlaM0RNTzRHRVowV1pPaFRFT3dUVk1sMlZOa21NWjVEUVkyallaMVRJWTFq"
        "SU55VEZPaEdFTTJ6ZE1takFZeFRrTnp6WVl5MmhPbERKWWh6QU01RGROa3pZTTN6RU4wMk5NbTJrTXdUSVozbUlONUdVTjRXQU15"
        "VElaeERBT3lUSVkyeklZeW1GTWtUQU93RFZObUdKWmhHTU0yR01ZeFdSTWtqWVozR1JNa1RFTnlXSk5sMmdZMFRnTjFUSU01R1lO"
        "MjJnTnhESlptbVJNbEdVWTVUWk5tR2hNaXpJWjRHSU53bVpOazJnTnpUVVoyRFVZMm1CWW1URVkyVE1NMmpZWjBHRVk0bVlOd3pF"
        "TzFXSk9sRFlZd3pKT2lEVk1temNaMURZTTNqUVo1VE1NMkRGWm1qUVo1akZPbVRVTTN6VlloelVNeUdSWWxqSk1qbUpOakRSTWl6"
        "Wk5qRFZPakRNTzJEWU96RE1aM2pJTjIyRlppVGNNempOT2pUa1kxak1aMUdWWWhtRk9oV05ZbHpSTmhtQk5pek1PeEdJTjNHRU40"
        "V0VaMURnTnhUTU0yRGdZMVRZTTVtVU0zV1lNejJCT2hUY094REJPaERnTTJqUU8wRFlZMVRWTmhqSVk1VFVaMm1FWTF6QllsemNZ"
        "NFRZTndHQU95VFVPMkdWTmx6Tk1pV1VONFRWTmhtbFlpamRNaWpZTzJUSk1tbUZNaXpFTXpXSVowVGtOMURFTzFEZ1kwellPd1da"
        "WmxXa014VEVNNVRVTTFUY016VGNNeERKWWp6bE1tekVNM2pRWTVUSk1sak1Zd2pZTjV6Vk5rV2dZMnpZTjVqa055REpPbVRnTTJE"
        "TllpakFaeVROTmlEWU4wbU1ZMFRBWjVqUU8zRFpObFdJTTMySVkzVEFZMGpOTWp6UU4zVGRObWpRTjBESVo0R1VOMjJBWnhUaE1o"
        "VFVaNUdKTWl6Rk1tbUpOaFRCWWlqVk5qR1pabVdjWTBUSU80V1JaakdaWW1XRVo0RElPNEdOTWhqSU00bWtaMURoTWpEZ04zVFVa"
        "M2paTWh6QU0xalFaMlRVT3hHSU53bWtNMVRFTjJEQk9oRGhZbWpGWWltZ040elpObEdSTWlUTU14alFZeG1NWTJ6RlpsbWNad2pS"
        "TmhUTU4zVE1NeW1jWnhUSU4wbVJabW1nWTRUY08xVFpZaGpZWjNqSU54V1lPeURNTTFqRk1pMk1Od1RsTWxERk1oV1FPM1daTmlt"
        "Vk5pMlpaaW1GWWoyZ054elVNeW1VWjBERU0xMlJObWpKTmoyWU4xRFpNazJNWjNXUk1qRGdaNGpVWTBXZ08wRFpZa21WWWptWVl5"
        "VFJNbERRT3hHWVl5VFFOM3paTWlqWU94VGxOaVRBWXdURU0wek1NMW1FTjFHVk1sV01aMERSWWh6VlppamxOakRoTWtqY1o0RFlO"
        "MjJFTjFtVk5rVEJOa0RZTTJEWU16Mk1aeVRoTWxERVk0MkFaNERVTTFHRk1sVE5aaG1NWTMyZE1talVZM1RjWjVUUlpoR2xaa2po"
        "WWxUWVl3ak1NMjJZTjJUWlloV1ZNa1RVWTJURk1sV1lPekRWWWoySllobUZObWpSWm1EUVl3VGtaNGpRTjB6UU4yelFPMUdZWTB6"
        "QllqVFlONFdRTXcyTlpqV0JNbXpSWWxXa00wRE5Na1RST2hXTU8zR2xNaHpGT2tUUllpelJZbFdkTWp6Tk5rMlVZNFdaTmpHQU14"
        "REpObURBTnlUTlppRGdNeXpJTXdqUU16R2xObERnTTFqTk5sMkFNd0RZTjVUVk5oVEFOelRWT21USVp5VFlNNVdRWTJtZ1oxVFJZ"
        "bFdVTjR6a08zRFVaeWpRWjFtVVkzbUZaaWpNWXdURU8zR0VOd21nWjVEWlpsVE1NMUdNTjNHSU0zV1lZeHpNWnltRVkxVFZaam1Z"
        "TTNXTU01emtOd1RVWndqWU93VFlZNVdSTmlUaE5rRGtNNXpFT3dUVU14Mk1NNURCTmxUWVowRElZeG1RWTNtUU0zemhaaVRNTXdH"
        "SU13V1VaMmpZWTVtSU14elJNbFdoWmpEVU00VFpZaHpZWTV6Sk5qV0VNeURKWm1HRVkzamdZeVRFWTB6RlppR2ROaFRNWjNXVVow"
        "bWNPeFRFTTV6TU0zakFNM1RGTmlqUk9sR05abUdKT2lXUU00VFVZMG1nWnlUUk1rR0pOa2pWWmxqY1l3ekJZaFRFTnpqWk1pMlJZ"
        "bVdRWXlUVk5tR0VONTJZT3pUSU95V0ZNam1ZWnltSU8wVEZObGpSTWptSVo1VEZZa1RrWjNURVkxMlZaalRjTTJqbFptREFad2pZ"
        "TXhUWU01emNNekRoTmtUVllsallZeFdRTnlHbE5qelFNMGpST2lXTllqVFFad1dSTmtXY04yellZNXpGTml6Uk5saklOMm1NWTF6"
        "Sk5qV0JObHpaTmh6TVl5bWNNMGpkTWpUTVkwV0ZNbDJJTTR6TVk0V1FONGpRTzNURVp3bU1OM1dCTWlEUU8yVFVaeWpFTzNEVU13"
        "Mk5NanpNWnpHa04zellZNW1KTW1UVllobWROa2poTWpEQVp5VGhPbERRWXhtTVp6R05Oa3paWW1UUk1oRFJObDJNTjNqWU00R2hZ"
        "a1ROWWxUTU56R2NNd1RSTWgySU00bWdPekRJT3dUZ1oyVFZZbVRKTmhXUlppRFpZaHpkWWxUQk5qaklNM1RaWWh6SVoxbUpPbERC"
        "Tm1UY016RGdZMlRVTzFUSU81V1lZNFdNWndtSk5taklZMldZTXh6UU55V0laMUdZWjFHaFltelVNMURVWjBtZE1seklOMVRJTXdE"
        "Z1p5RFZObVdZWjRtTVl5V0lPMFRNTjRXSU13ekJZbVRBTndUWU80VFpNaGpRTzJEQk9tRGNad0RjTXhEQVl3VEFNNFRJTndUUVl3"
        "VGdNMURNTTVqTU13R1VPeURrTXd6QU80RElOd1RZTzBUQk1oalFZNGpaT21EY08yREFNeERBWndETVl3V0lNeERFT3lHTU13RFVN"
        "NFRJTXd6Qk1ralVOelRBTnd6a00yRElPMkRnWTBUZ053alFaM21BTTFETU13VFFNekdCTmhESU0yRElPd1RrWTBUZ08yRGdaM2pB"
        "TndqUU13V01NMUdOTWpUQU13RFJPaURkWmpqUVp4RE1NMm1RTXd6Uk1oVEFNeURBTXdqZ013RE1NdzJBTTREZ055akVONG1ZTjRE"
        "Wk1rR0FOd3pJT3dUQU0xRE5Na1RBTXdEWU80VFlOd2pRTXhEQU8yRFVNd3pFTTBESU0wRGtZeFRBWXhqVU01V0FaeFRnTTJ6RU00"
        "REVaNG1FTTNqWU15elVZMm1STWpqWU0wREFPNFRJTndEZ1p3RE1aM2pNTjJqVVp3V0VaeUdRTTVUZE1rak5aampJTjEya096VE5P"
        "aVdCWWxUa1ozVEJNaURVTnptSllsekJObFRFTXdEaFloVFpNbDJsTWlERVp4RE1NM3pNTzJHUU56bWhaa0RSWWl6VllpbVFNNWpR"
        "TnhXTk5oMlFONDJVTXdUSk5tR1lOd1dNT3pUUU0ybU1OeVRSWWhUQllsekVNNFdSTmxURVk1MkZPaVRBWnpqSk1tbUFZMVRST2xU"
        "SVkwMmRZalRNTjBXUU14amNPNFRKT21HUVp5RGdNeXpZTTN6Sk9sV1VNMURFTjNHWVo1V1ZPalROTWhtTU15RGdNMmpJWjFHWVox"
        "R1lZM1RKTWxEY1p5VElOeURRWTBtTlpoVGhNbWpZT3pXWllpeklZMGpSWmtURU96V01PeEdZTTVURU95VGxOanpRTTBUUU00V1VN"
        "d2pJWjFXaE1qVElPMFRoWm1qWU0wV1pPalRKTWpUUlpqbVpObVRJWjBXVU4xV0FNMmpRWXltQk5sRFlONXpVTXpqTU41MmhaaWps"
        "TW16RU16ekZPaURWTmhUa016RFpaa2pJTTBHa1oxVGxZbHpNTjQyQVkyVFFNeERRT3hETk5rRFlOeFdNTzJEQk5oellaeVRRTjJX"
        "UU55R0lad0dFTnoyRk1oamtPNFRrWXhUWk5pR1JZa1RjTTVUVU53MkFONVRjTTV6TU0zV1JPbFdRTXkySVp3VEVaMm1ZTndESVk0"
        "amxOalRKWmlUY040REVOeFRWTmoyUU55amdOeFRNTndtUU4zV1lOMFdWWWtUUU13amhNa1RVTzRHWU00MkpaaERSTWoyTU4wV0VP"
        "NVdCTmt6TlpsREpPa0dsWm1EQk5qemRNa0RSWmxUY096RGtONVRkTm1qRk5tbVVZNHpZTzBUTlpqbVFPNUdrWTN6QVoyVGhNaGpV"
        "WXlUTVkxVEVNMTJjTnp6UVp6R1FaeWpZWTUyY04zRElNMlRjWjBqRU53eklPMVdSWWwyUlpqbU1PMVdjTzBEQllsak1ZMVdoTmhE"
        "SU4yVFZOampNWXgyWVo1akVPMUdjTjRqSU4xak5ObTJkTmlqbE5selZNam1rWjFERU16VFZNaFRZTXdtZ08yVGtZNHpNWjFUTk5p"
        "akVOMlRkTW1EZ04xVElPMlRnWTFqUk1oalVNeHpGTWlXa00yVEVPMUdOTm0yWVoxR2NONURFTTVqSk1rMkFaelROTWpEUU53V1FN"
        "M3pRTndXZ1p4RFVPNEdJT3lXUk1rMlVad0RaWmhXZE5pallNeUdOTWxqVU4zMkVad1RJTzNUTk9oRFlPMVdGWm1HZ1o0VElZd3pn"
        "WnpqTlptakVZelRoTWxqaFlpaklNNERJTTNEUU14bVlPNERVT3pXQU00elFPMkRnWjFEUU4zbWhOakRWTmpXVVp5REVNeldKWWt6"
        "VVl3bWNZM1RSTW1HVk5sbU1aNFdWWWhtRU15RFJNakdJTjRUTk1qbU1aM2pGWmxHVU16MmhZaGpVTjNqRk9sV1VZM3pRWXkyVVoz"
        "RGNOeERaTWpEUU94REZPbFRRWnhURU80R0FNeVROTmlqSVp5RFpZa21JWTFXZ014ekZObFdVTTBXa1oxREJNa1RZWTMyRU53REJP"
        "aUROT2pXQU8yVFJOaUdnTXhqSU01R1VPeldWT2xEZE9sVEpOampRTTNHQU0yVFFNNVdsWmxUSlptVE5ZaWpSWW1XSk1rMmNNeGpZ"
        "WXhXUU54ek1PMldKTW1HRVowbWRPaURoWmhEUVp5VFFOeURRWnhUUVp5ak1PMVRjTndqSllteklPeEdaTmlXTU56V0VZM3pnTTR6"
        "TU80R0ZPbFROWWlUSlpoRGxZaHpJTTB6SU14RE1ZeVRGTWptY1p3VEZZaDJNTzFUWk1qbU1NelRCTW16Uk5sVFJaaVdrTTBEWU13"
        "V2dOeXpJTTJ6Tk5pMlFaekdVWXl6TllpVFVPMkdNWjBUVk1pekpZa21VTTNtSk5qV1VaMEdFTjAyWU0yMmdPM1RKWWltaFlrVFla"
        "eEdGTWsyVU0zakZaaWpWT2xERk5pV2dZMGpRTXh6UU40RFpObFdRTzVESlppalFNMkdZTncyWU96R2NPMlRFWndXZE5oRFlNMnpr"
        "WnlqUk1qRElNeTJoT2lUa08yVElPNVRVT3dHWk9rVFlaMVRGWW1XZ04wVGdOMGprTjREVU13ek5abEdrWnpqY08yRE1OeVdOTmx6"
        "SU8wR2hPaURnWjFUVk1obWdOd1RVTTJXaE1oekpabERNWndtTU4ybWNPMlRrWjBqa000elZZbDJJWXdqZE5oek1Zd2pVWjJXTU01"
        "alFNMWpZWXdXUU40bUJObFRGTW1tVU4xRGRObFROTmp6Wk1rV0lOMFRsTmp6TU8wV2tOeHpCTmhURU0zak1ZeXpRTjIyUVoyR1FO"
        "d3pFTXdqWk9sV1laeURZTTREQVoxakpaaVRrTjR6Vk9rRFVNMjJVTjVHWU0xVFZNampjWTFUTU53V2xaa1RnWTJ6VU01RFFaNG1R"
        "WjJUTVl5bU1NMFdVTzNHVVl5VFpOaFRjTTF6Uk1tellOMERjTXl6WU53emdNeVRWTm0yRVp5R1ZZampGT2xUZFlsVElPM0RVTTEy"
        "WU16bWRObGpRWndERVp6alVNeFdZTTBHRU01REJNaURNWXhtbE1oekVNekRBTTFUVk5oRGxPalRoWmlUWk5rVEVOeTJRWjRUSU13"
        "VFlOMG1OT2pHSU16elpOa21FTXgySU56R0pOa1drTXpETllrVFJNbUdJTTBtRk5sRFZOaG1RWXgyWVowRElZM2pZWTF6TVp3V2tN"
        "MkRRWnptWVk1emdPM1RrTXhqQVkwakFPMERkWm1Ua1l5VFJaaVRrTnlEY00zallNd0RJWjFHZE9tRFVaMW1NWndETVowRFlPelRV"
        "WXlqSU4zV1VOempJWnpUWU0yV2hZaGpRWTB6RllqemRPaFRJWjRHUU4ybUVNeERNTTFHTU54RFFad0dKTW1qa015elpNaUdNTXdU"
        "a056VGROanpOTW1HZE5sVEVaMFdNTTR6bE5rellPMFRZWjNXbE5tak1ad1RJTzVXTU0xVEJOa1RWWmltSU4zbVVZNG1STWpUWk1p"
        "MllNMERBTjR6Z04zVEpZbWpFTjJqSVp4bVVPd1dsT2lEVVkzek5aaFdOWm1ETk5sR0pNanpaTmlXQVl3ekVaeEdrTTREVU56MlFP"
        "ekdCWWh6VU01REZPbURJTjVHQVoyVElaMkdnWnpqVk5rRFlPeEdFWjVXa015amRZaVRFT3dXWU0zVFZNaXpVTXkyRk9pVElOeTJr"
        "WndUWU56VFpNaERFTjJXZ041VGhZaGpCTmpUUU8wVGRZbHpGTmxHRVp4R0lPMkdWTWkyY1kxVGtZMXpaTmtUSk1rRFVZNG1rTzVU"
        "Wk5tMmRNbGpZWXd6RU41V1VNd0dSTmhtaFltVGNONURBTzNEWU54R2NZeWpKTWtHWk1tV1lNejJJWXpqSU54RGNaMmpaT2hHSU4w"
        "akJNbHprTjJqTVk1VEpZaXpFTnh6RU01VFFZNW1KTWhqVllsV01PeUdBWndUZ014VEVZMDJVTzNEWk5qbVpObDJFTXkyTlpramtZ"
        "MHpoTWtqTk9pRGtPd1ROTmkyUk9qR0pObVRGTm1HTllpVFZPaVdrWjJqZ00zellZM3pJTzJHVk1rR0ZOaDJZTnptVU01RFZNaW1B"
        "TjBUUU0wbU1aNURFTjNHWlpsVEFNeWpJWTAyRU96RElPNEdFTXl6RVk0akZaaW1NTXkyWU8wRE1Nd1dBWjBURlltbUVNMW1VTXdE"
        "RU4zVEVOem1NTXptUVoxalpabWpNT3dEQU41elZabFRBTjRqRlptV01NNFRNWjNtRlltakVZeFRrTjBUWk1oR1pNaldKTWl6VVp3"
        "bVVOdzJJTjIyTVp6allZeGpsWmhEVU8xR1lNd0RnWTFUSk1tV0VOeFRGWWxtaFprVFVaeFRsT2pUZFptamNOeERsTmhqQU4yVElN"
        "MkdNTTFXWk5pV01Od0dJTTBHRk1rbUVZeVdRTnhtTU4yVFZOaERVTjJXSllrekVONTJFTzBEZ04welZOa3pBTjR6UVl3elFNNUdS"
        "T2pEVU56aklOd1RVWnhUQVkyamxOanpKTWwyUVkzV1pPakRoWm1EVVl5MmNPMlRWT21EUU0wemdNNHpVWXkyWlptRFJaaUdRTXdU"
        "Uk1tVGtNM3pGWWtqVk5ralJabERaWW16Uk5sak1NeldGTWx6WlprR0VZeldZTjFtRk1oakFOMHpVTTMyTU15bWxNaWpVWjJEY094"
        "RE1OMjJKTmpta1owVFFZMFdjTXh6TVkxakFNd0RZTXpqQk1oalFPNFRaT21EY08yREFNeERFWndEa054VFlNeHpBTTBUUU56RE1P"
        "eFRkTW16bE1ralJNbERGTWtqQllpallZd2pOTmtXUk1telVPNFRVTnpUQllrVFlZeVdrTXd6QU01RGdOeWpFTjRtWU40RFpNa0dB"
        "Tnd6RU96VEVNMFRGTWxUQVl4ekVNd0dCTmlEWU13REFNM1RZTXdEQk5tamNNd0RBTTJqRU13REFNd2pRTXdEQU0yek1Nd0dBTjVq"
        "WU13REFOMlRVTXpHQU4welFNd3pNTXpURU13RFpNa0RBTndqUU80VFlPMkRVTXhEQU0wREFNd3pJTXdUQU0xREFNd2pWTmtHVU4z"
        "V1FOM1RKT2tXTk5qemdaMFRjTTBESVoxVEVOeEdaWmhEWlppakVaeVRjT3dUTU0yVEVZMXpZTnh6UU93V2NPM1RJT3dESlpoVEZZ"
        "bTJBT3dEZ00wRGtPMlRRWTVtSllsamhPaFRVWjFtQVl3VElNd2pBTTRETUlqeT1JPXc=";

const char kBuiltInPassphrase[] = "amber-flint-over-shoreway";

} // namespace

QString User::defaultCertificateIdentity()
{
    return QString::fromLatin1(kBuiltInIdentity);
}

QString User::defaultCertificatePassphrase()
{
    return QString::fromLatin1(kBuiltInPassphrase);
}

void User::SaveCertificateIdentityData()
{
    QString identity = defaultCertificateIdentity();
    QString passphrase = defaultCertificatePassphrase();
    const QString path = TRLocalizedString(QStringLiteral("ClientIdentitySettingsPath"));
    if (QFileInfo::exists(path)) {
        if (PrivateFile::isTrusted(path)) {
            const QVariantMap settings = PropertyList::readFile(path).toMap();
            identity = settings.value(QStringLiteral("ClientIdentity"), identity).toString();
            passphrase = settings.value(QStringLiteral("ClientIdentityPassphrase"), passphrase).toString();
        } else {
            TRBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Client identity settings ignored, the file is not private: %1").arg(path), true);
        }
    }
    QMutexLocker lock(&mLock);
    mIdentityText = identity;
    mIdentityPassphrase = passphrase;
}

QByteArray User::bytesFromHexText(const QString &hex)
{
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        bool ok = false;
        const int value = hex.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            return {};
        bytes.append(char(value));
    }
    return bytes;
}

QByteArray User::decodeCertificateData() const
{
    return bytesFromHexText(urlEncode::decodePerRequirement(read(mIdentityText)));
}

ClientIdentity User::getIdentityForCertificate() const
{
    QByteArray bundle = decodeCertificateData();
    if (bundle.isEmpty())
        return ClientIdentity();
    QBuffer device(&bundle);
    device.open(QIODevice::ReadOnly);
    ClientIdentity identity;
    if (!QSslCertificate::importPkcs12(&device, &identity.key, &identity.certificate, &identity.chain,
                                       read(mIdentityPassphrase).toUtf8())) {
        TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Failed to unlocked in identity for certificate"), true);
        return ClientIdentity();
    }
    return identity;
}
