<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="fr">
<context>
    <name>korvane</name>
    <message>
        <source>Lecture rapide</source>
        <translation>Fast read</translation>
    </message>
    <message>
        <source>Détection de la puce</source>
        <translation>Chip detection</translation>
    </message>
    <message>
        <source>Lecture vérifiée</source>
        <translation>Verified read</translation>
    </message>
    <message>
        <source>%1 ou %2</source>
        <translation>%1 or %2</translation>
    </message>
    <message>
        <source>%1 organisée en mots de 16 bits</source>
        <translation>%1 organised as 16-bit words</translation>
    </message>
    <message>
        <source>%1 bits d&apos;adresse</source>
        <translation>%1 address bits</translation>
    </message>
    <message>
        <source>Puce détectée : %1 (%2).</source>
        <translation>Chip detected: %1 (%2).</translation>
    </message>
    <message>
        <source>Puce détectée : %1 (%2).
Les deux moitiés d&apos;un %3 se lisent à l&apos;identique : c&apos;est un %4, ou un %3 qui contient deux fois les mêmes octets.</source>
        <translation>Chip detected: %1 (%2).
Both halves of a %3 read the same: it is a %4, or a %3 that holds the same bytes twice.</translation>
    </message>
    <message>
        <source>Puce inconnue : DO est passé à 0 après %1, ce qui ne correspond à aucun type.</source>
        <translation>Unknown chip: DO went to 0 after %1, which matches no type.</translation>
    </message>
    <message>
        <source>ORG n&apos;est pas relié à la masse : ORG doit être relié à la masse pour les instructions de la fenêtre. « Lecture rapide » lit la puce en mots de 16 bits.</source>
        <translation>ORG is not tied to ground: ORG must be tied to ground for the window&apos;s instructions. “Fast read” reads the chip as 16-bit words.</translation>
    </message>
    <message>
        <source>Le type choisi reste %1 : fermez le port pour en choisir un autre.</source>
        <translation>The chosen type stays %1: close the port to choose another.</translation>
    </message>
    <message>
        <source>Détecter la puce</source>
        <translation>Detect the chip</translation>
    </message>
    <message>
        <source>Puce organisée en mots de 16 bits (ORG à VCC)</source>
        <translation>Chip organised as 16-bit words (ORG to VCC)</translation>
    </message>
    <message>
        <source>Les %1 lectures concordent.</source>
        <translation>The %1 reads agree.</translation>
    </message>
    <message>
        <source>Détection impossible</source>
        <translation>Detection not possible</translation>
    </message>
    <message>
        <source>La détection a échoué</source>
        <translation>The detection failed</translation>
    </message>
    <message>
        <source>Lecture vérifiée impossible</source>
        <translation>Verified read not possible</translation>
    </message>
    <message>
        <source>La lecture vérifiée a échoué</source>
        <translation>The verified read failed</translation>
    </message>
    <message>
        <source>Lecture rapide impossible</source>
        <translation>Fast read not possible</translation>
    </message>
    <message>
        <source>La lecture rapide a échoué</source>
        <translation>The fast read failed</translation>
    </message>
    <message>
        <source>Sauvegarde</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>Pas de sauvegarde de la puce : les lectures de « Lecture vérifiée » ne concordent pas, la grille ne montre pas ce que la puce contient.</source>
        <translation>No backup of the chip: the reads of “Verified read” do not agree, the grid does not show what the chip holds.</translation>
    </message>
    <message>
        <source>Adresse hexadécimale non valide (3 chiffres) !</source>
        <translation>Invalid hexadecimal address (3 digits)!</translation>
    </message>
    <message>
        <source>Adresse hexadécimale non valide !</source>
        <translation>Invalid hexadecimal address!</translation>
    </message>
    <message>
        <source>Valeur hexadécimale non valide !</source>
        <translation>Invalid hexadecimal value!</translation>
    </message>
    <message>
        <source>Erreur 04</source>
        <translation>Error 04</translation>
    </message>
    <message>
        <source>Erreur 05</source>
        <translation>Error 05</translation>
    </message>
    <message>
        <source>Erreur 06</source>
        <translation>Error 06</translation>
    </message>
    <message>
        <source>Erreur 07</source>
        <translation>Error 07</translation>
    </message>
    <message>
        <source>L&apos;adresse doit être comprise entre 000 et %1</source>
        <translation>The address must be between 000 and %1</translation>
    </message>
    <message>
        <source>Erreur 09</source>
        <translation>Error 09</translation>
    </message>
    <message>
        <source>Erreur 10</source>
        <translation>Error 10</translation>
    </message>
    <message>
        <source>Erreur 11</source>
        <translation>Error 11</translation>
    </message>
    <message>
        <source>Erreur 12</source>
        <translation>Error 12</translation>
    </message>
    <message>
        <source>Erreur 14</source>
        <translation>Error 14</translation>
    </message>
    <message>
        <source>Erreur 15</source>
        <translation>Error 15</translation>
    </message>
    <message>
        <source>Erreur 16</source>
        <translation>Error 16</translation>
    </message>
    <message>
        <source>Erreur 18</source>
        <translation>Error 18</translation>
    </message>
    <message>
        <source>Erreur 19</source>
        <translation>Error 19</translation>
    </message>
    <message>
        <source>Erreur 20</source>
        <translation>Error 20</translation>
    </message>
    <message>
        <source>Erreur 21</source>
        <translation>Error 21</translation>
    </message>
    <message>
        <source>L&apos;adresse Hex. doit être comprise entre 000 et %1</source>
        <translation>The hex address must be between 000 and %1</translation>
    </message>
    <message>
        <source>Erreur 23</source>
        <translation>Error 23</translation>
    </message>
    <message>
        <source>Erreur 24</source>
        <translation>Error 24</translation>
    </message>
    <message>
        <source>Erreur 25</source>
        <translation>Error 25</translation>
    </message>
    <message>
        <source>Comparaison</source>
        <translation>Comparison</translation>
    </message>
    <message>
        <source>Enregistrement</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>Sommes de contrôle</source>
        <translation>Checksums</translation>
    </message>
    <message>
        <source>Sauvegardes</source>
        <translation>Backups</translation>
    </message>
    <message>
        <source>%1 octet(s) diffèrent du fichier ; le premier à l&apos;adresse %2.</source>
        <translation>%1 byte(s) differ from the file; the first at address %2.</translation>
    </message>
    <message>
        <source>%1 octet(s) diffèrent des modifications ; le premier à l&apos;adresse %2.</source>
        <translation>%1 byte(s) differ from the edits; the first at address %2.</translation>
    </message>
    <message>
        <source>Enregistrer le contenu sous…</source>
        <translation>Save the contents as…</translation>
    </message>
    <message>
        <source>Enregistrer la grille avec les modifications sous…</source>
        <translation>Save the grid with the edits as…</translation>
    </message>
    <message>
        <source>Comparer avec un fichier…</source>
        <translation>Compare with a file…</translation>
    </message>
    <message>
        <source>Copier</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Sommes de contrôle…</source>
        <translation>Checksums…</translation>
    </message>
    <message>
        <source>Ouvrir le dossier des sauvegardes</source>
        <translation>Open the backups folder</translation>
    </message>
    <message>
        <source>Fichiers en mots permutés</source>
        <translation>Files with swapped byte pairs</translation>
    </message>
    <message>
        <source>Enregistrer le contenu sous</source>
        <translation>Save the contents as</translation>
    </message>
    <message>
        <source>Impossible d&apos;enregistrer le contenu</source>
        <translation>Cannot save the contents</translation>
    </message>
    <message>
        <source>Enregistrer la grille avec les modifications sous</source>
        <translation>Save the grid with the edits as</translation>
    </message>
    <message>
        <source>Impossible d&apos;enregistrer la grille</source>
        <translation>Cannot save the grid</translation>
    </message>
    <message>
        <source>Puce telle que lue (%1 octets) :
</source>
        <translation>Chip as read (%1 bytes):
</translation>
    </message>
    <message>
        <source>Grille avec les modifications (%1 octets) :
</source>
        <translation>Grid with the edits (%1 bytes):
</translation>
    </message>
    <message>
        <source>Sélection (%1 octets, de %2 à %3) :
</source>
        <translation>Selection (%1 bytes, from %2 to %3):
</translation>
    </message>
    <message>
        <source>aucun dossier (ni XDG_STATE_HOME ni HOME)</source>
        <translation>no folder (neither XDG_STATE_HOME nor HOME)</translation>
    </message>
    <message>
        <source>Modifications</source>
        <translation>Edits</translation>
    </message>
    <message>
        <source>Annuler</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Rétablir</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Coller</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>Annuler les modifications</source>
        <translation>Discard the edits</translation>
    </message>
    <message>
        <source>Charger un fichier dans la grille…</source>
        <translation>Load a file into the grid…</translation>
    </message>
    <message>
        <source>Programmer les modifications</source>
        <translation>Program the edits</translation>
    </message>
    <message>
        <source>Octets</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>Mots de 16 bits, poids fort d&apos;abord</source>
        <translation>16-bit words, high byte first</translation>
    </message>
    <message>
        <source>Mots de 16 bits, poids faible d&apos;abord</source>
        <translation>16-bit words, low byte first</translation>
    </message>
    <message>
        <source>Écriture à partir d&apos;un fichier</source>
        <translation>Write from a file</translation>
    </message>
    <message>
        <source>Charger un fichier</source>
        <translation>Load a file</translation>
    </message>
    <message>
        <source>La relecture a échoué</source>
        <translation>The read-back failed</translation>
    </message>
    <message>
        <source>Programmation des modifications impossible</source>
        <translation>Programming the edits is not possible</translation>
    </message>
    <message>
        <source>La programmation des modifications a échoué</source>
        <translation>Programming the edits failed</translation>
    </message>
    <message>
        <source>Type d&apos;eeprom</source>
        <translation>EEPROM type</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Ouverture du port</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>Fermeture du port</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>Instructions</source>
        <translation>Instructions</translation>
    </message>
    <message>
        <source>Adresse Hex</source>
        <translation>Hex address</translation>
    </message>
    <message>
        <source>Donnée Hex</source>
        <translation>Hex data</translation>
    </message>
    <message>
        <source>READ : lecture de toute la mémoire</source>
        <translation>READ: read the whole memory</translation>
    </message>
    <message>
        <source>WRITE : écriture à partir des données d&apos;un fichier</source>
        <translation>WRITE: write from a file</translation>
    </message>
    <message>
        <source>Progression</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>READ, adresse hex</source>
        <translation>READ, hex address</translation>
    </message>
    <message>
        <source>READ, donnée hex</source>
        <translation>READ, hex data</translation>
    </message>
    <message>
        <source>WRITE, adresse hex</source>
        <translation>WRITE, hex address</translation>
    </message>
    <message>
        <source>WRITE, donnée hex</source>
        <translation>WRITE, hex data</translation>
    </message>
    <message>
        <source>ERASE, adresse hex</source>
        <translation>ERASE, hex address</translation>
    </message>
    <message>
        <source>ERASE, donnée hex</source>
        <translation>ERASE, hex data</translation>
    </message>
    <message>
        <source>WRAL, donnée hex</source>
        <translation>WRAL, hex data</translation>
    </message>
    <message>
        <source>Contenu de l&apos;EEPROM</source>
        <translation>EEPROM contents</translation>
    </message>
    <message>
        <source>EWEN d&apos;abord : il autorise l&apos;écriture de la puce, EWDS l&apos;interdit.</source>
        <translation>EWEN first: it enables writing the chip, EWDS disables it.</translation>
    </message>
    <message>
        <source>« READ : lecture de toute la mémoire » d&apos;abord.</source>
        <translation>“READ: read the whole memory” first.</translation>
    </message>
    <message>
        <source>Offert quand la grille montre toute la puce lue et que rien n&apos;est en cours.</source>
        <translation>Offered when the grid shows the whole chip as read and nothing is running.</translation>
    </message>
    <message>
        <source>Offert quand le port est ouvert et que rien n&apos;est en cours.</source>
        <translation>Offered when the port is open and nothing is running.</translation>
    </message>
    <message>
        <source>Offert après une modification de la grille.</source>
        <translation>Offered after an edit of the grid.</translation>
    </message>
    <message>
        <source>Offert après une modification annulée.</source>
        <translation>Offered after an undone edit.</translation>
    </message>
    <message>
        <source>Offert quand des cellules de la puce lue sont sélectionnées.</source>
        <translation>Offered when cells of the chip as read are selected.</translation>
    </message>
    <message>
        <source>Offert quand la grille a des modifications.</source>
        <translation>Offered when the grid has edits.</translation>
    </message>
    <message>
        <source>Offert quand une modification diffère de la puce lue, le port ouvert et rien en cours.</source>
        <translation>Offered when an edit differs from the chip as read, with the port open and nothing running.</translation>
    </message>
    <message>
        <source>Changement de type</source>
        <translation>Change of type</translation>
    </message>
    <message>
        <source>adresse 0x%1</source>
        <translation>address 0x%1</translation>
    </message>
    <message>
        <source>fichier %1, puce %2</source>
        <translation>file %1, chip %2</translation>
    </message>
    <message>
        <source>voulu %1, puce %2</source>
        <translation>wanted %1, chip %2</translation>
    </message>
    <message>
        <source>puce %1, modifié %2</source>
        <translation>chip %1, edited %2</translation>
    </message>
    <message>
        <source>Modifier %1</source>
        <translation>Edit %1</translation>
    </message>
    <message>
        <source>sauvegarde de la puce impossible : %1</source>
        <translation>cannot back up the chip: %1</translation>
    </message>
    <message>
        <source>l&apos;option %1 attend une valeur</source>
        <translation>option %1 needs a value</translation>
    </message>
    <message>
        <source>argument inattendu %1</source>
        <translation>unexpected argument %1</translation>
    </message>
    <message>
        <source>l&apos;option %1 ne prend pas de valeur</source>
        <translation>option %1 takes no value</translation>
    </message>
    <message>
        <source>option inconnue %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>Utilisation : korvane [--port PORT] [options de Qt]
Korvane : fenêtre de la carte de programmation série pour EEPROM Microwire 93x6.

Options :
  --port PORT     port série de la carte, par exemple /dev/ttyUSB0 ou le
                  pseudo-terminal de korvane-sim
  -h, --help      affiche cette aide et se termine
  -v, --version   affiche la version et se termine

Options de Qt, avec un tiret ou deux : -platform NOM, -platformtheme NOM,
-platformpluginpath DOSSIER, -plugin NOM, -style NOM, -stylesheet FICHIER,
-reverse, -widgetcount, -session ID, -qwindowgeometry GÉOMÉTRIE,
-qwindowtitle TITRE, -qwindowicon ICÔNE, -qmljsdebugger=PARAMÈTRES, -testability ;
sous X11 : -display ÉCRAN, -geometry GÉOMÉTRIE, -title TITRE, -icon ICÔNE,
-name NOM, -visual ID, -nograb, -dograb.

Choix du port : --port PORT le fixe au démarrage ; sans cette option, c&apos;est
/dev/ttyS0. Dans les deux cas, le bouton « Configuration » de la fenêtre permet
de le changer tant que le port est fermé. Ouvrir un port série demande d&apos;être
membre du groupe dialout (sudo usermod -aG dialout $USER), puis d&apos;ouvrir une
nouvelle session.
</source>
        <translation>Usage: korvane [--port PORT] [Qt options]
Korvane: the window of the serial programmer board for Microwire 93x6 EEPROMs.

Options:
  --port PORT     the board&apos;s serial port, for example /dev/ttyUSB0 or
                  korvane-sim&apos;s pseudo-terminal
  -h, --help      show this help and exit
  -v, --version   show the version and exit

Qt options, with one dash or two: -platform NAME, -platformtheme NAME,
-platformpluginpath FOLDER, -plugin NAME, -style NAME, -stylesheet FILE,
-reverse, -widgetcount, -session ID, -qwindowgeometry GEOMETRY,
-qwindowtitle TITLE, -qwindowicon ICON, -qmljsdebugger=PARAMETERS, -testability;
under X11: -display DISPLAY, -geometry GEOMETRY, -title TITLE, -icon ICON,
-name NAME, -visual ID, -nograb, -dograb.

Choosing the port: --port PORT sets it at start-up; without this option it is
/dev/ttyS0. Either way, the window&apos;s &quot;Configuration&quot; button changes it while
the port is closed. Opening a serial port needs membership of the dialout
group (sudo usermod -aG dialout $USER), then a new login session.
</translation>
    </message>
    <message>
        <source>Tous les fichiers (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Binaire brut (*.bin)</source>
        <translation>Raw binary (*.bin)</translation>
    </message>
    <message>
        <source>Intel HEX (*.hex *.ihx *.ihex *.eep)</source>
        <translation>Intel HEX (*.hex *.ihx *.ihex *.eep)</translation>
    </message>
    <message>
        <source>Motorola S-record (*.srec *.s19 *.s28 *.s37 *.mot)</source>
        <translation>Motorola S-record (*.srec *.s19 *.s28 *.s37 *.mot)</translation>
    </message>
    <message>
        <source>Exception inconnue</source>
        <translation>Unknown exception</translation>
    </message>
    <message>
        <source>Intel HEX (*.hex)</source>
        <translation>Intel HEX (*.hex)</translation>
    </message>
    <message>
        <source>Motorola S-record (*.srec *.s19 *.mot)</source>
        <translation>Motorola S-record (*.srec *.s19 *.mot)</translation>
    </message>
    <message>
        <source>Port ouvert</source>
        <translation>Port open</translation>
    </message>
    <message>
        <source>Port fermé</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>Comparaison impossible</source>
        <translation>Comparison not possible</translation>
    </message>
    <message>
        <source>Le contenu est identique au fichier.</source>
        <translation>The contents are the same as the file.</translation>
    </message>
    <message>
        <source>Dossier des sauvegardes introuvable : %1</source>
        <translation>Backups folder not found: %1</translation>
    </message>
    <message>
        <source>Aucun programme n&apos;a ouvert le dossier des sauvegardes. Il se trouve ici :
%1</source>
        <translation>No program opened the backups folder. It is here:
%1</translation>
    </message>
    <message>
        <source>Collage impossible : le presse-papiers ne contient pas d&apos;octets en hexadécimal.</source>
        <translation>Cannot paste: the clipboard holds no hexadecimal bytes.</translation>
    </message>
    <message>
        <source>Collage impossible : %1 octet(s) pour %2 case(s) de la puce lue.</source>
        <translation>Cannot paste: %1 byte(s) for %2 cell(s) of the chip as read.</translation>
    </message>
    <message>
        <source>Fermer la fenêtre sans programmer les modifications ?
%1 octet(s) de la grille ne sont pas écrits dans la puce.</source>
        <translation>Close the window without programming the edits?
%1 byte(s) of the grid are not written to the chip.</translation>
    </message>
    <message>
        <source>Chargement impossible</source>
        <translation>Loading not possible</translation>
    </message>
    <message>
        <source>Sauvegarde de la puce impossible, rien n&apos;est écrit :
%1</source>
        <translation>Cannot back up the chip, nothing is written:
%1</translation>
    </message>
    <message>
        <source>%1 :
%2</source>
        <translation>%1:
%2</translation>
    </message>
</context>
</TS>
