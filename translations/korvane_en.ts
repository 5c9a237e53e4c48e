<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="fr">
<context>
    <name>core</name>
    <message>
        <source>l&apos;image n&apos;a pas la taille de la puce (%1 octets pour %2)</source>
        <translation>the image is not the chip&apos;s size (%1 bytes for %2)</translation>
    </message>
    <message>
        <source>la puce n&apos;a pas pris %1 (EA)</source>
        <translation>the chip did not take %1 (EA)</translation>
    </message>
    <message>
        <source>la puce est restée occupée après %1 (EB)</source>
        <translation>the chip stayed busy after %1 (EB)</translation>
    </message>
    <message>
        <source>la puce n&apos;a pas pris l&apos;écriture à %2 (EA)</source>
        <translation>the chip did not take the write at %2 (EA)</translation>
    </message>
    <message>
        <source>la puce n&apos;a pas pris l&apos;écriture (EA)</source>
        <translation>the chip did not take the write (EA)</translation>
    </message>
    <message>
        <source>la puce est restée occupée après l&apos;écriture à %2 (EB)</source>
        <translation>the chip stayed busy after the write at %2 (EB)</translation>
    </message>
    <message>
        <source>la puce est restée occupée après l&apos;écriture (EB)</source>
        <translation>the chip stayed busy after the write (EB)</translation>
    </message>
    <message>
        <source>bloc abîmé sur la ligne, écriture arrêtée à %2 (EC)</source>
        <translation>block damaged on the line, write stopped at %2 (EC)</translation>
    </message>
    <message>
        <source>bloc abîmé sur la ligne, écriture arrêtée (EC)</source>
        <translation>block damaged on the line, write stopped (EC)</translation>
    </message>
    <message>
        <source>la carte a attendu les données en vain à %2 (ED)</source>
        <translation>the board waited for the data in vain at %2 (ED)</translation>
    </message>
    <message>
        <source>la carte a attendu les données en vain (ED)</source>
        <translation>the board waited for the data in vain (ED)</translation>
    </message>
    <message>
        <source>écriture arrêtée à %2 (%1)</source>
        <translation>write stopped at %2 (%1)</translation>
    </message>
    <message>
        <source>écriture arrêtée (%1)</source>
        <translation>write stopped (%1)</translation>
    </message>
    <message>
        <source>%1 refusé par la carte (réponse %2)</source>
        <translation>%1 refused by the board (reply %2)</translation>
    </message>
    <message>
        <source>%1 refusé par la carte à %3 (réponse %2)</source>
        <translation>%1 refused by the board at %3 (reply %2)</translation>
    </message>
    <message>
        <source>pas de réponse de la carte en %1 ms</source>
        <translation>no reply from the board within %1 ms</translation>
    </message>
    <message>
        <source>liaison perdue avec la carte : %1</source>
        <translation>link to the board lost: %1</translation>
    </message>
    <message>
        <source>aucune puce détectée : %1</source>
        <translation>no chip detected: %1</translation>
    </message>
    <message>
        <source>interrompu à l&apos;adresse %1 : la puce est partiellement écrite, écriture toujours activée</source>
        <translation>interrupted at address %1: the chip is partly written, still write-enabled</translation>
    </message>
    <message>
        <source>interrompu : la puce est partiellement écrite, écriture toujours activée</source>
        <translation>interrupted: the chip is partly written, still write-enabled</translation>
    </message>
    <message>
        <source>interrompu à l&apos;adresse %1 : la puce est partiellement écrite, écriture désactivée</source>
        <translation>interrupted at address %1: the chip is partly written, write-disabled</translation>
    </message>
    <message>
        <source>interrompu : la puce est partiellement écrite, écriture désactivée</source>
        <translation>interrupted: the chip is partly written, write-disabled</translation>
    </message>
    <message>
        <source>interrompu à l&apos;adresse %1 : rien n&apos;a été écrit</source>
        <translation>interrupted at address %1: nothing was written</translation>
    </message>
    <message>
        <source>interrompu : rien n&apos;a été écrit</source>
        <translation>interrupted: nothing was written</translation>
    </message>
    <message>
        <source>interrompu à l&apos;adresse %1 : rien n&apos;est gardé de la lecture</source>
        <translation>interrupted at address %1: nothing of the read is kept</translation>
    </message>
    <message>
        <source>interrompu : rien n&apos;est gardé de la lecture</source>
        <translation>interrupted: nothing of the read is kept</translation>
    </message>
    <message>
        <source>Erreur 29</source>
        <translation>Error 29</translation>
    </message>
    <message>
        <source>Erreur 30</source>
        <translation>Error 30</translation>
    </message>
    <message>
        <source>Erreur 31</source>
        <translation>Error 31</translation>
    </message>
    <message>
        <source>Erreur 32</source>
        <translation>Error 32</translation>
    </message>
    <message>
        <source>Erreur 33</source>
        <translation>Error 33</translation>
    </message>
    <message>
        <source>Erreur 34</source>
        <translation>Error 34</translation>
    </message>
    <message>
        <source>la carte ne parle que les trames de trois octets : elle ne sait pas détecter la puce</source>
        <translation>the board speaks only three-byte frames: it cannot detect the chip</translation>
    </message>
    <message>
        <source>la carte ne parle que les trames de trois octets : elle ne sait pas le faire</source>
        <translation>the board speaks only three-byte frames: it cannot do that</translation>
    </message>
    <message>
        <source>la carte ne sait pas le faire (capacités %1)</source>
        <translation>the board cannot do that (capabilities %1)</translation>
    </message>
    <message>
        <source>la carte refuse la demande (AF %1)</source>
        <translation>the board refuses the request (AF %1)</translation>
    </message>
    <message>
        <source>réponse inattendue de la carte (%1)</source>
        <translation>unexpected reply from the board (%1)</translation>
    </message>
    <message>
        <source>bloc à %1 illisible deux fois de suite (CRC) : rien n&apos;est gardé de cette lecture</source>
        <translation>block at %1 unreadable twice in a row (CRC): nothing of this read is kept</translation>
    </message>
    <message>
        <source>la carte a fini la lecture avant l&apos;adresse %1 : rien n&apos;est gardé de cette lecture</source>
        <translation>the board ended the read before address %1: nothing of this read is kept</translation>
    </message>
    <message>
        <source>bloc hors de la plage demandée à %1</source>
        <translation>block outside the requested range at %1</translation>
    </message>
    <message>
        <source>interrompu</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>puce détectée : %1</source>
        <translation>chip detected: %1</translation>
    </message>
    <message>
        <source>la moitié haute d&apos;une %2 se lit exactement comme la moitié basse : c&apos;est une %1, dont les adresses reviennent au début au-delà de sa taille, ou une %2 qui garde deux fois les mêmes octets</source>
        <translation>the upper half of a %2 reads exactly like the lower half: it is a %1, whose addresses wrap around to the start beyond its size, or a %2 that holds the same bytes twice</translation>
    </message>
    <message>
        <source>la puce répond après %1 bits d&apos;adresse, ce qui n&apos;est aucun type connu</source>
        <translation>the chip answers after %1 address bits, which is no known type</translation>
    </message>
    <message>
        <source>la carte a raccroché la ligne</source>
        <translation>the board hung up the line</translation>
    </message>
    <message>
        <source>puce x16 : la carte ne parle que les trames de trois octets, qui ne la lisent ni ne l&apos;écrivent</source>
        <translation>x16 chip: the board speaks only three-byte frames, which neither read nor write it</translation>
    </message>
    <message>
        <source>puce x16 : la carte ne sait pas la lire ou l&apos;écrire (capacités %1)</source>
        <translation>x16 chip: the board cannot read or write it (capabilities %1)</translation>
    </message>
    <message>
        <source>adresse incorrecte : %1 (000 à %2 pour une %3)</source>
        <translation>invalid address: %1 (000 to %2 for a %3)</translation>
    </message>
    <message>
        <source>puce x16 : les trames de trois octets de cette commande ne la servent pas (read, write, verify, blank, dump et sum seulement)</source>
        <translation>x16 chip: the three-byte frames of this command do not serve it (read, write, verify, blank, dump and sum only)</translation>
    </message>
    <message>
        <source>sauvegarde impossible, rien n&apos;est changé : %1</source>
        <translation>cannot keep a backup, nothing is changed: %1</translation>
    </message>
    <message>
        <source>%1 lectures : %2 adresses instables</source>
        <translation>%1 reads: %2 unstable addresses</translation>
    </message>
    <message>
        <source>%1 lectures : %2 adresse instable</source>
        <translation>%1 reads: %2 unstable address</translation>
    </message>
    <message>
        <source>lu %1 (bit %2 instable)</source>
        <translation>read %1 (bit %2 unstable)</translation>
    </message>
    <message>
        <source>lu %1 (bits %2 instables)</source>
        <translation>read %1 (bits %2 unstable)</translation>
    </message>
    <message>
        <source>%1 : %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 adresses instables en tout</source>
        <translation>%1 unstable addresses in all</translation>
    </message>
    <message>
        <source>%1: %2 attendu, puce %3</source>
        <translation>%1: %2 expected, chip %3</translation>
    </message>
    <message>
        <source>%1: fichier %2, puce %3</source>
        <translation>%1: file %2, chip %3</translation>
    </message>
    <message>
        <source>%1 octet(s) différent(s) en tout</source>
        <translation>%1 differing byte(s) in all</translation>
    </message>
    <message>
        <source>Erreur d&apos;exécution</source>
        <translation>Execution error</translation>
    </message>
    <message>
        <source>Erreur inattendue !</source>
        <translation>Unexpected error!</translation>
    </message>
    <message>
        <source>Erreur de format de réception !</source>
        <translation>Reception format error!</translation>
    </message>
    <message>
        <source>Le test de vérification a réussi !</source>
        <translation>The verification test succeeded!</translation>
    </message>
    <message>
        <source>Le test de vérification a échoué !</source>
        <translation>The verification test failed!</translation>
    </message>
    <message>
        <source>La taille du fichier est incorrecte !</source>
        <translation>The file size is incorrect!</translation>
    </message>
    <message>
        <source>Impossible d&apos;exécuter l&apos;une des opérations suivantes :
Ouvrir, Rechercher, Lire, Fermer.</source>
        <translation>Unable to perform one of the following operations:
Open, Seek, Read, Close.</translation>
    </message>
    <message>
        <source>Ecriture EEPROM</source>
        <translation>EEPROM write</translation>
    </message>
    <message>
        <source>Erreur 27</source>
        <translation>Error 27</translation>
    </message>
    <message>
        <source>Erreur 28</source>
        <translation>Error 28</translation>
    </message>
    <message>
        <source>Erreur 35</source>
        <translation>Error 35</translation>
    </message>
    <message>
        <source>Erreur 36</source>
        <translation>Error 36</translation>
    </message>
    <message>
        <source>Erreur 37</source>
        <translation>Error 37</translation>
    </message>
    <message>
        <source>Erreur 38</source>
        <translation>Error 38</translation>
    </message>
    <message>
        <source>Progression</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Progression -&gt; phase de lecture</source>
        <translation>Progress -&gt; reading phase</translation>
    </message>
    <message>
        <source>Progression -&gt; phase d&apos;écriture</source>
        <translation>Progress -&gt; writing phase</translation>
    </message>
    <message>
        <source>Progression -&gt; phase de lecture (vérification)</source>
        <translation>Progress -&gt; reading phase (verification)</translation>
    </message>
    <message>
        <source>aucune puce ne répond (support vide, puce mal insérée ou non alimentée)</source>
        <translation>no chip answers (empty socket, chip badly seated or not powered)</translation>
    </message>
    <message>
        <source>horloge de %1 kHz impossible : seule l&apos;extension de la carte règle l&apos;horloge, et les trames de trois octets seules sont demandées ; rien n&apos;est envoyé à la puce</source>
        <translation>a %1 kHz clock is not possible: only the board&apos;s extension sets the clock, and three-byte frames only are asked for; nothing is sent to the chip</translation>
    </message>
    <message>
        <source>horloge de %1 kHz impossible : la carte ne parle que les trames de trois octets ; rien n&apos;est envoyé à la puce</source>
        <translation>a %1 kHz clock is not possible: the board speaks only three-byte frames; nothing is sent to the chip</translation>
    </message>
    <message>
        <source>horloge de %1 kHz impossible : la carte ne sait pas régler l&apos;horloge de la puce (version %2, capacités %3) ; rien n&apos;est envoyé à la puce</source>
        <translation>a %1 kHz clock is not possible: the board cannot set the chip&apos;s clock (version %2, capabilities %3); nothing is sent to the chip</translation>
    </message>
</context>
<context>
    <name>imagefile</name>
    <message>
        <source>impossible de créer le dossier « %1 » : %2</source>
        <translation>cannot create the folder &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>aucun dossier de sauvegarde (ni XDG_STATE_HOME ni HOME)</source>
        <translation>no backup folder (neither XDG_STATE_HOME nor HOME)</translation>
    </message>
    <message>
        <source>« %1 » existe déjà avec un autre contenu</source>
        <translation>&apos;%1&apos; already exists with other contents</translation>
    </message>
    <message>
        <source>ligne %1 : %2</source>
        <translation>line %1: %2</translation>
    </message>
    <message>
        <source>données après l&apos;enregistrement de fin</source>
        <translation>data after the end record</translation>
    </message>
    <message>
        <source>enregistrement trop court</source>
        <translation>record too short</translation>
    </message>
    <message>
        <source>somme de contrôle incorrecte</source>
        <translation>wrong checksum</translation>
    </message>
    <message>
        <source>longueur incorrecte pour un enregistrement %1</source>
        <translation>wrong length for an %1 record</translation>
    </message>
    <message>
        <source>adresse %1 hors de la puce</source>
        <translation>address %1 outside the chip</translation>
    </message>
    <message>
        <source>adresse %1 déjà donnée avec une autre valeur</source>
        <translation>address %1 already given with another value</translation>
    </message>
    <message>
        <source>adresse %1 absente du fichier (%2 adresses absentes en tout)</source>
        <translation>address %1 missing from the file (%2 addresses missing in all)</translation>
    </message>
    <message>
        <source>adresse %1 absente du fichier</source>
        <translation>address %1 missing from the file</translation>
    </message>
    <message>
        <source>caractère non hexadécimal en colonne %1</source>
        <translation>non-hexadecimal character in column %1</translation>
    </message>
    <message>
        <source>nombre impair de chiffres hexadécimaux</source>
        <translation>odd number of hexadecimal digits</translation>
    </message>
    <message>
        <source>« : » attendu en début de ligne</source>
        <translation>&apos;:&apos; expected at the start of the line</translation>
    </message>
    <message>
        <source>l&apos;enregistrement annonce %1 octets de données mais en contient %2</source>
        <translation>the record announces %1 data bytes but holds %2</translation>
    </message>
    <message>
        <source>longueur incorrecte pour un enregistrement de type %1</source>
        <translation>wrong length for a record of type %1</translation>
    </message>
    <message>
        <source>type d&apos;enregistrement %1 inconnu</source>
        <translation>unknown record type %1</translation>
    </message>
    <message>
        <source>« S » attendu en début de ligne</source>
        <translation>&apos;S&apos; expected at the start of the line</translation>
    </message>
    <message>
        <source>type d&apos;enregistrement inconnu</source>
        <translation>unknown record type</translation>
    </message>
    <message>
        <source>l&apos;enregistrement annonce %1 octets mais en contient %2</source>
        <translation>the record announces %1 bytes but holds %2</translation>
    </message>
    <message>
        <source>l&apos;enregistrement %1 compte %2 enregistrements de données au lieu de %3</source>
        <translation>the %1 record counts %2 data records instead of %3</translation>
    </message>
    <message>
        <source>la taille du fichier est incorrecte : %1 octets, la puce en a %2</source>
        <translation>the file size is incorrect: %1 bytes, the chip has %2</translation>
    </message>
    <message>
        <source>taille de puce invalide (%1 octets)</source>
        <translation>invalid chip size (%1 bytes)</translation>
    </message>
    <message>
        <source>fichier trop grand (%1 octets, au plus %2)</source>
        <translation>file too large (%1 bytes, at most %2)</translation>
    </message>
    <message>
        <source>« %1 »</source>
        <translation>&apos;%1&apos;</translation>
    </message>
    <message>
        <source>impossible d&apos;ouvrir %1 : %2</source>
        <translation>cannot open %1: %2</translation>
    </message>
    <message>
        <source>impossible d&apos;examiner %1 : %2</source>
        <translation>cannot examine %1: %2</translation>
    </message>
    <message>
        <source>%1 n&apos;est pas un fichier ordinaire</source>
        <translation>%1 is not a regular file</translation>
    </message>
    <message>
        <source>%1 a une taille invalide</source>
        <translation>%1 has an invalid size</translation>
    </message>
    <message>
        <source>%1 est trop grand (%2 octets, au plus %3)</source>
        <translation>%1 is too large (%2 bytes, at most %3)</translation>
    </message>
    <message>
        <source>%1 est trop petit (%2 octets, au moins %3)</source>
        <translation>%1 is too small (%2 bytes, at least %3)</translation>
    </message>
    <message>
        <source>lecture de %1 impossible : %2</source>
        <translation>cannot read %1: %2</translation>
    </message>
    <message>
        <source>%1 a raccourci pendant la lecture</source>
        <translation>%1 got shorter while it was read</translation>
    </message>
    <message>
        <source>image de taille invalide (%1 octets)</source>
        <translation>image of invalid size (%1 bytes)</translation>
    </message>
    <message>
        <source>%1 ne nomme pas un fichier</source>
        <translation>%1 does not name a file</translation>
    </message>
    <message>
        <source>impossible de créer un fichier dans le dossier %1 : %2</source>
        <translation>cannot create a file in the folder %1: %2</translation>
    </message>
    <message>
        <source>réglage des droits de %1 impossible : %2</source>
        <translation>cannot set the permissions of %1: %2</translation>
    </message>
    <message>
        <source>écriture de %1 impossible : %2</source>
        <translation>cannot write %1: %2</translation>
    </message>
    <message>
        <source>écriture sur disque de %1 impossible : %2</source>
        <translation>cannot flush %1 to disk: %2</translation>
    </message>
    <message>
        <source>fermeture de %1 impossible : %2</source>
        <translation>cannot close %1: %2</translation>
    </message>
    <message>
        <source>remplacement de %1 impossible : %2</source>
        <translation>cannot replace %1: %2</translation>
    </message>
    <message>
        <source>CRC-32 : %1</source>
        <translation>CRC-32: %1</translation>
    </message>
    <message>
        <source>SHA-256 : %1</source>
        <translation>SHA-256: %1</translation>
    </message>
    <message>
        <source>Somme 8 bits : %1</source>
        <translation>8-bit sum: %1</translation>
    </message>
    <message>
        <source>Somme 16 bits (poids fort d&apos;abord) : %1</source>
        <translation>16-bit sum (high byte first): %1</translation>
    </message>
    <message>
        <source>Somme 16 bits (poids faible d&apos;abord) : %1</source>
        <translation>16-bit sum (low byte first): %1</translation>
    </message>
</context>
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
    <message>
        <source>Horloge lente</source>
        <translation>Slow clock</translation>
    </message>
    <message>
        <source>Horloge lente (fils longs, pince)</source>
        <translation>Slow clock (long wires, test clip)</translation>
    </message>
    <message>
        <source>La carte ne règle pas l&apos;horloge de la puce : il y faut l&apos;extension de version 2.</source>
        <translation>The board does not set the chip&apos;s clock: that needs the extension&apos;s version 2.</translation>
    </message>
    <message>
        <source>Horloge lente impossible</source>
        <translation>Slow clock not possible</translation>
    </message>
    <message>
        <source>Utilisation : korvane [--port PORT] [options de Qt]
Korvane : fenêtre de la carte de programmation série pour EEPROM Microwire 93x6.

Options :
  --port PORT     port série de la carte, par exemple /dev/ttyUSB0 ou le
                  pseudo-terminal de korvane-sim ; une carte sur une autre
                  machine : rfc2217://HÔTE:PORT ou socket://HÔTE:PORT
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
                  korvane-sim&apos;s pseudo-terminal; a board on another
                  machine: rfc2217://HOST:PORT or socket://HOST:PORT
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
</context>
<context>
    <name>korvane-cli</name>
    <message>
        <source>puce x16 : ORG est ouvert ou au niveau haut ; pour l&apos;utiliser en x8 (%1), ORG doit être relié à la masse</source>
        <translation>x16 chip: ORG is open or high; to use it as x8 (%1), ORG must be tied to ground</translation>
    </message>
    <message>
        <source>type détecté : %1</source>
        <translation>detected type: %1</translation>
    </message>
    <message>
        <source>deux types possibles : %1</source>
        <translation>two possible types: %1</translation>
    </message>
    <message>
        <source>copie de la puce gardée dans %1</source>
        <translation>copy of the chip kept in %1</translation>
    </message>
    <message>
        <source>copie de la puce déjà gardée dans %1</source>
        <translation>copy of the chip already kept in %1</translation>
    </message>
    <message>
        <source>attention : %1 ; ces octets se lisent FF</source>
        <translation>warning: %1; these bytes read as FF</translation>
    </message>
    <message>
        <source>%1 bloc(s) relu(s) après une erreur de CRC sur la ligne</source>
        <translation>%1 block(s) read again after a CRC error on the line</translation>
    </message>
    <message>
        <source>%1 mot(s) écrit(s)</source>
        <translation>%1 word(s) written</translation>
    </message>
    <message>
        <source>%1 octet(s) écrit(s)</source>
        <translation>%1 byte(s) written</translation>
    </message>
    <message>
        <source>--compat : la détection passe par l&apos;extension de la carte, rien n&apos;est envoyé</source>
        <translation>--compat: detection goes through the board&apos;s extension, nothing is sent</translation>
    </message>
    <message>
        <source>-t auto : %1 ou %2 ? %3 ; indiquer le type avec -t</source>
        <translation>-t auto: %1 or %2? %3; give the type with -t</translation>
    </message>
    <message>
        <source>fin</source>
        <translation>done</translation>
    </message>
    <message>
        <source>carte</source>
        <translation>board</translation>
    </message>
    <message>
        <source>détection</source>
        <translation>detecting</translation>
    </message>
    <message>
        <source>lecture</source>
        <translation>reading</translation>
    </message>
    <message>
        <source>écriture</source>
        <translation>writing</translation>
    </message>
    <message>
        <source>vérification</source>
        <translation>verifying</translation>
    </message>
    <message>
        <source>instruction</source>
        <translation>instruction</translation>
    </message>
    <message>
        <source>réussi</source>
        <translation>succeeded</translation>
    </message>
    <message>
        <source>la puce n&apos;est pas vierge</source>
        <translation>the chip is not blank</translation>
    </message>
    <message>
        <source>échec : %1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>ADRESSE et OCTET sont hexadécimaux, avec ou sans 0x.
</source>
        <translation>ADDRESS and BYTE are hexadecimal, with or without 0x.
</translation>
    </message>
    <message>
        <source>Sortie : 0 réussite, 1 vérification ou test de virginité échoué, 2 erreur d&apos;utilisation
ou fichier inutilisable (dont -t auto devant deux types possibles, une puce x16
avec --compat, erase, fill, peek ou poke), 3 erreur du port ou de la carte (dont
aucune puce détectée, et detect, -t auto ou une puce x16 sur une carte sans
l&apos;extension ou avec --compat), 130 interrompu (Ctrl-C ou SIGTERM : arrêt à la trame
ou au bloc suivant, EWDS si l&apos;écriture était activée, aucun fichier partiel ; un
second Ctrl-C arrête tout de suite).
</source>
        <translation>Exit status: 0 success, 1 verification or blank check failed, 2 usage error
or unusable file (including -t auto facing two possible types, an x16 chip
with --compat, erase, fill, peek or poke), 3 port or board error (including
no chip detected, and detect, -t auto or an x16 chip on a board without
the extension or with --compat), 130 interrupted (Ctrl-C or SIGTERM: stops at
the next frame or block, EWDS if writing was enabled, no partial file; a
second Ctrl-C stops at once).
</translation>
    </message>
    <message>
        <source>« %1 »</source>
        <translation>&apos;%1&apos;</translation>
    </message>
    <message>
        <source>l&apos;option %1 attend une valeur</source>
        <translation>option %1 needs a value</translation>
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
        <source>option inconnue %1 dans %2</source>
        <translation>unknown option %1 in %2</translation>
    </message>
    <message>
        <source>ligne de commande incorrecte</source>
        <translation>invalid command line</translation>
    </message>
    <message>
        <source>Lit, écrit et vérifie les EEPROM Microwire 93x6 (9346 à 9386) sur la carte de programmation.</source>
        <translation>Reads, writes and verifies Microwire 93x6 EEPROMs (9346 to 9386) on the programmer board.</translation>
    </message>
    <message>
        <source>Type de puce : 9346, 9356, 9366, 9376, 9386 (ou 93c46 … 93c86) ; x16 après le type pour une puce organisée en mots de 16 bits (93c46x16 …, par l&apos;extension de la carte seulement) ; auto : la carte détecte la puce avant la commande. 9346 par défaut.</source>
        <translation>Chip type: 9346, 9356, 9366, 9376, 9386 (or 93c46 … 93c86); x16 after the type for a chip organised in 16-bit words (93c46x16 …, through the board&apos;s extension only); auto: the board detects the chip before the command. 9346 by default.</translation>
    </message>
    <message>
        <source>Vitesse de la ligne en bauds ; 9600 par défaut.</source>
        <translation>Line speed in baud; 9600 by default.</translation>
    </message>
    <message>
        <source>Format du fichier : bin, ihex ou srec ; par défaut selon l&apos;extension (.hex .ihx .ihex .eep : Intel HEX ; .srec .s19 .s28 .s37 .mot : S-record ; sinon binaire).</source>
        <translation>File format: bin, ihex or srec; by default from the extension (.hex .ihx .ihex .eep: Intel HEX; .srec .s19 .s28 .s37 .mot: S-record; otherwise binary).</translation>
    </message>
    <message>
        <source>Délai maximal de chaque réponse à une trame de trois octets en ms, écriture de la puce comprise ; 1000 par défaut. Les requêtes de l&apos;extension ont leurs propres délais.</source>
        <translation>Longest wait for each reply to a three-byte frame in ms, the chip&apos;s write included; 1000 by default. The extension&apos;s requests have their own time limits.</translation>
    </message>
    <message>
        <source>N&apos;affiche pas la progression.</source>
        <translation>Does not show the progress.</translation>
    </message>
    <message>
        <source>write seulement : ne relit pas la puce.</source>
        <translation>write only: does not read the chip back.</translation>
    </message>
    <message>
        <source>write seulement : lit la puce, n&apos;écrit que les adresses dont l&apos;octet diffère du fichier, puis relit et compare toute la puce.</source>
        <translation>write only: reads the chip, writes only the addresses whose byte differs from the file, then reads back and compares the whole chip.</translation>
    </message>
    <message>
        <source>read, verify, sum, dump, blank : lit N fois toute la puce (2 à 100) et ne garde, adresse par adresse, que la valeur lue plus d&apos;une fois sur deux ; si des lectures diffèrent, les dit et s&apos;arrête (sortie 1, aucun fichier).</source>
        <translation>read, verify, sum, dump, blank: reads the whole chip N times (2 to 100) and keeps, address by address, only the value read more than half of the times; if reads differ, tells them and stops (exit 1, no file).</translation>
    </message>
    <message>
        <source>sum seulement : sommes de contrôle de FICHIER (- : entrée standard) au lieu de la puce ; aucun port n&apos;est ouvert.</source>
        <translation>sum only: checksums of FILE (- for standard input) instead of the chip; no port is opened.</translation>
    </message>
    <message>
        <source>FICHIER</source>
        <translation>FILE</translation>
    </message>
    <message>
        <source>Échange les octets de chaque mot de 16 bits (0 et 1, 2 et 3…) du fichier lu ou écrit (read, write, verify, sum --file) ; les octets de la puce restent tels quels.</source>
        <translation>Swaps the bytes of each 16-bit word (0 and 1, 2 and 3…) of the file read or written (read, write, verify, sum --file); the chip&apos;s bytes stay as they are.</translation>
    </message>
    <message>
        <source>write, erase, fill, poke : lit d&apos;abord toute la puce et en garde une copie dans DOSSIER (un fichier par contenu) ; rien n&apos;est changé si elle ne peut être gardée.</source>
        <translation>write, erase, fill, poke: first reads the whole chip and keeps a copy of it in FOLDER (one file per contents); nothing is changed if it cannot be kept.</translation>
    </message>
    <message>
        <source>DOSSIER</source>
        <translation>FOLDER</translation>
    </message>
    <message>
        <source>Les trames de trois octets seules : la carte n&apos;est pas interrogée et ses lectures et écritures en blocs ne servent pas (detect, -t auto et les puces x16 en ont besoin).</source>
        <translation>Three-byte frames only: the board is not asked and its block reads and writes are not used (detect, -t auto and x16 chips need them).</translation>
    </message>
    <message>
        <source>Affiche cette aide.</source>
        <translation>Displays this help.</translation>
    </message>
    <message>
        <source>Affiche la version.</source>
        <translation>Displays the version.</translation>
    </message>
    <message>
        <source>COMMANDE</source>
        <translation>COMMAND</translation>
    </message>
    <message>
        <source>selon la commande</source>
        <translation>depending on the command</translation>
    </message>
    <message>
        <source>Utilisation :</source>
        <translation>Usage:</translation>
    </message>
    <message>
        <source>Options :</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>Arguments :</source>
        <translation>Arguments:</translation>
    </message>
    <message>
        <source>aucun port : indiquer -p PORT</source>
        <translation>no port: give -p PORT</translation>
    </message>
    <message>
        <source>type de puce inconnu : %1</source>
        <translation>unknown chip type: %1</translation>
    </message>
    <message>
        <source>vitesse incorrecte : %1</source>
        <translation>invalid speed: %1</translation>
    </message>
    <message>
        <source>délai incorrect : %1</source>
        <translation>invalid time limit: %1</translation>
    </message>
    <message>
        <source>format inconnu : %1</source>
        <translation>unknown format: %1</translation>
    </message>
    <message>
        <source>aucune commande</source>
        <translation>no command</translation>
    </message>
    <message>
        <source>commande inconnue : %1</source>
        <translation>unknown command: %1</translation>
    </message>
    <message>
        <source>%1 attend %2 argument(s)</source>
        <translation>%1 takes %2 argument(s)</translation>
    </message>
    <message>
        <source>--no-verify ne s&apos;applique qu&apos;à write</source>
        <translation>--no-verify applies to write only</translation>
    </message>
    <message>
        <source>--changed-only ne s&apos;applique qu&apos;à write</source>
        <translation>--changed-only applies to write only</translation>
    </message>
    <message>
        <source>--read-repeated ne s&apos;applique qu&apos;à read, verify, sum, dump et blank</source>
        <translation>--read-repeated applies to read, verify, sum, dump and blank only</translation>
    </message>
    <message>
        <source>--read-repeated attend un nombre de 2 à 100 : %1</source>
        <translation>--read-repeated takes a number from 2 to 100: %1</translation>
    </message>
    <message>
        <source>--file ne s&apos;applique qu&apos;à sum</source>
        <translation>--file applies to sum only</translation>
    </message>
    <message>
        <source>--file attend un nom de fichier</source>
        <translation>--file needs a file name</translation>
    </message>
    <message>
        <source>--swap-bytes ne s&apos;applique qu&apos;à un fichier (read, write, verify, sum --file)</source>
        <translation>--swap-bytes applies to a file only (read, write, verify, sum --file)</translation>
    </message>
    <message>
        <source>--backup attend un dossier</source>
        <translation>--backup needs a folder</translation>
    </message>
    <message>
        <source>octet incorrect : %1 (00 à FF)</source>
        <translation>invalid byte: %1 (00 to FF)</translation>
    </message>
    <message>
        <source>adresse incorrecte : %1 (000 à %2 pour une %3)</source>
        <translation>invalid address: %1 (000 to %2 for a %3)</translation>
    </message>
    <message>
        <source>93c86, la plus grande</source>
        <translation>93c86, the largest</translation>
    </message>
    <message>
        <source>%1 ne prend qu&apos;un seul port</source>
        <translation>%1 takes a single port</translation>
    </message>
    <message>
        <source>-t auto demande la carte : sum --file prend un type</source>
        <translation>-t auto needs the board: sum --file takes a type</translation>
    </message>
    <message>
        <source>-t auto ne prend qu&apos;un seul port : un fichier n&apos;a qu&apos;une taille</source>
        <translation>-t auto takes a single port: a file has only one size</translation>
    </message>
    <message>
        <source>--compat ne lit ni n&apos;écrit une puce x16 : seule l&apos;extension de la carte le fait</source>
        <translation>--compat neither reads nor writes an x16 chip: only the board&apos;s extension does</translation>
    </message>
    <message>
        <source>%1 passe par les trames de trois octets, qui ne servent pas une puce x16 (read, write, verify, blank, dump et sum seulement)</source>
        <translation>%1 goes by three-byte frames, which do not serve an x16 chip (read, write, verify, blank, dump and sum only)</translation>
    </message>
    <message>
        <source>le même port est donné plusieurs fois</source>
        <translation>the same port is given more than once</translation>
    </message>
    <message>
        <source>%1 : %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>écriture sur la sortie standard impossible</source>
        <translation>cannot write to standard output</translation>
    </message>
    <message>
        <source>impossible d&apos;écrire ce fichier</source>
        <translation>cannot write this file</translation>
    </message>
    <message>
        <source>échec</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>  %1 o/s  reste %2 s </source>
        <translation>  %1 B/s  %2 s left </translation>
    </message>
    <message>
        <source>La carte est interrogée une fois (00 01 4B) avant la commande. Si elle a l&apos;extension,
read, write, verify, blank, dump et sum (et la copie de --backup) passent par ses
lectures et écritures en blocs ; sinon, et toujours pour erase, fill, peek et poke,
par les trames de trois octets. --compat : les trames de trois octets seules, sans
interrogation.
--clock KHZ : après l&apos;interrogation, avant tout accès à la puce, la carte règle son
horloge (00 01 43) ; toute la commande s&apos;y fait, trames de trois octets comprises.
Une puce x16 (ORG ouvert ou au niveau haut, -t 93c46x16 … 93c86x16) ne se lit et ne
s&apos;écrit que par l&apos;extension : read, write, verify, blank, dump et sum ; chaque mot
y est rangé octet haut d&apos;abord, --swap-bytes met l&apos;octet bas d&apos;abord.
</source>
        <translation>The board is asked once (00 01 4B) before the command. If it has the extension,
read, write, verify, blank, dump and sum (and the copy of --backup) go through its
block reads and writes; otherwise, and always for erase, fill, peek and poke,
through three-byte frames. --compat: three-byte frames only, without asking.
--clock KHZ: after asking, before any access to the chip, the board sets its clock
(00 01 43); the whole command runs at it, three-byte frames included.
An x16 chip (ORG open or high, -t 93c46x16 … 93c86x16) is read and written only
through the extension: read, write, verify, blank, dump and sum; each word is
stored high byte first, --swap-bytes puts the low byte first.
</translation>
    </message>
    <message>
        <source>Horloge de la puce en kHz : 1000 (pleine vitesse de la carte), 250, 50 ou 10, pour toute la commande ; une horloge lente aide les fils longs, une pince sur une puce soudée, un support fatigué. La carte la règle par son extension (version 2) ; une carte qui ne le sait pas n&apos;est pas servie (sortie 3, rien n&apos;est envoyé à la puce). Sans --clock, la carte garde l&apos;horloge qu&apos;elle a.</source>
        <translation>The chip&apos;s clock in kHz: 1000 (the board&apos;s full speed), 250, 50 or 10, for the whole command; a slow clock helps long wires, a test clip on a soldered chip, a worn socket. The board sets it through its extension (version 2); a board that cannot is not served (status 3, nothing is sent to the chip). Without --clock, the board keeps the clock it has.</translation>
    </message>
    <message>
        <source>--clock attend 1000, 250, 50 ou 10 (kHz) : %1</source>
        <translation>--clock takes 1000, 250, 50 or 10 (kHz): %1</translation>
    </message>
    <message>
        <source>--clock ne s&apos;applique qu&apos;à une commande de la carte</source>
        <translation>--clock applies only to a command of the board</translation>
    </message>
    <message>
        <source>la carte est encore occupée</source>
        <translation>the board is still busy</translation>
    </message>
    <message>
        <source>Commandes :
  read FICHIER        lit toute la puce dans FICHIER (- : sortie standard)
  write FICHIER       écrit le fichier dans la puce, puis relit et compare ; avec
                      l&apos;extension, lit d&apos;abord la puce et n&apos;écrit que ce qui diffère
                      (ou ERAL puis ce qui n&apos;est pas FF, quand c&apos;est moins de cycles),
                      sinon EWEN, chaque adresse, EWDS
  verify FICHIER      lit toute la puce et la compare avec FICHIER
  erase               EWEN, ERAL, EWDS
  fill OCTET          EWEN, WRAL OCTET, EWDS
  blank               réussit si chaque octet de la puce vaut FF
  dump                affiche toute la puce comme hexdump -C
  peek ADRESSE        lit un octet
  poke ADRESSE OCTET  EWEN, WRITE, EWDS, puis relit l&apos;octet
  sum                 lit toute la puce et affiche ses sommes de contrôle (CRC-32,
                      SHA-256, somme 8 bits, sommes 16 bits dans les deux ordres) ;
                      avec --file FICHIER, celles du fichier, sans port
  detect              la carte cherche la puce du support et affiche son type
                      (93c66, 93c46x16…) ; deux lignes quand deux types sont
                      possibles (la moitié haute se lit comme la moitié basse)
  production LOT.ini  programme des puces en série : à chacune ses numéros (série,
                      MAC…), pris dans le journal du lot avant l&apos;écriture et jamais
                      redonnés ; chaque puce écrite, relue et inscrite au journal ;
                      avec --journal, affiche le journal du lot, sans port
</source>
        <translation>Commands:
  read FILE           reads the whole chip into FILE (- for standard output)
  write FILE          writes the file into the chip, then reads back and compares;
                      with the extension, reads the chip first and writes only what
                      differs (or ERAL then what is not FF, when that takes fewer
                      cycles), otherwise EWEN, every address, EWDS
  verify FILE         reads the whole chip and compares it with FILE
  erase               EWEN, ERAL, EWDS
  fill BYTE           EWEN, WRAL BYTE, EWDS
  blank               succeeds if every byte of the chip is FF
  dump                shows the whole chip as hexdump -C does
  peek ADDRESS        reads one byte
  poke ADDRESS BYTE   EWEN, WRITE, EWDS, then reads the byte back
  sum                 reads the whole chip and shows its checksums (CRC-32,
                      SHA-256, 8-bit sum, 16-bit sums in both byte orders);
                      with --file FILE, those of the file, with no port
  detect              the board looks for the chip in the socket and shows its
                      type (93c66, 93c46x16…); two lines when two types are
                      possible (the upper half reads like the lower half)
  production JOB.ini  programs chips in a batch: each its own numbers (serial,
                      MAC…), taken from the lot&apos;s journal before the write and never
                      handed out again; each chip written, read back and recorded;
                      with --journal, prints the lot&apos;s journal, without a port
</translation>
    </message>
    <message>
        <source>production seulement : N puces par carte à la suite, sans attendre de puce ni son retrait (support qui change la puce lui-même, essais).</source>
        <translation>production only: N chips per board back to back, without waiting for a chip or its removal (a fixture that changes the chip itself, tests).</translation>
    </message>
    <message>
        <source>production seulement : affiche les lignes du journal du lot (une par puce) sur la sortie standard, sans port.</source>
        <translation>production only: prints the rows of the lot&apos;s journal (one per chip) on standard output, without a port.</translation>
    </message>
    <message>
        <source>Avec --journal : les lignes en CSV plutôt qu&apos;en tableau.</source>
        <translation>With --journal: the rows as CSV rather than as a table.</translation>
    </message>
    <message>
        <source>read, write, verify, erase, fill, blank, dump, peek, poke, sum, detect ou production</source>
        <translation>read, write, verify, erase, fill, blank, dump, peek, poke, sum, detect or production</translation>
    </message>
    <message>
        <source>--backup ne s&apos;applique qu&apos;à write, erase, fill, poke et production</source>
        <translation>--backup applies to write, erase, fill, poke and production only</translation>
    </message>
    <message>
        <source>--count et --journal ne s&apos;appliquent qu&apos;à production</source>
        <translation>--count and --journal apply to production only</translation>
    </message>
    <message>
        <source>--csv ne s&apos;applique qu&apos;à --journal</source>
        <translation>--csv applies to --journal only</translation>
    </message>
    <message>
        <source>production prend le type de puce du fichier de lot, pas -t</source>
        <translation>production takes the chip type from the job file, not -t</translation>
    </message>
    <message>
        <source>--journal ne prend ni port ni --count</source>
        <translation>--journal takes neither a port nor --count</translation>
    </message>
    <message>
        <source>--count attend un nombre de puces, au moins 1 : %1</source>
        <translation>--count takes a number of chips, at least 1: %1</translation>
    </message>
    <message>
        <source>la plage de [%1] est épuisée : plus aucun numéro n&apos;est pris</source>
        <translation>the range of [%1] is used up: no more numbers are taken</translation>
    </message>
    <message>
        <source>insérez la puce suivante puis Entrée</source>
        <translation>insert the next chip, then press Enter</translation>
    </message>
    <message>
        <source>%1 puce(s) programmée(s), %2 en échec</source>
        <translation>%1 chip(s) programmed, %2 failed</translation>
    </message>
    <message>
        <source>prochain numéro de [%1] : %2</source>
        <translation>next number of [%1]: %2</translation>
    </message>
    <message>
        <source>[%1] : plage épuisée</source>
        <translation>[%1]: range used up</translation>
    </message>
    <message>
        <source>une autre puce que celle du lot (%1) : %2 ; retirez-la</source>
        <translation>another chip than the lot&apos;s (%1): %2; take it out</translation>
    </message>
    <message>
        <source>programmée</source>
        <translation>programmed</translation>
    </message>
    <message>
        <source>ce dossier n&apos;existe pas</source>
        <translation>this folder does not exist</translation>
    </message>
    <message>
        <source>Port série de la carte, ou rfc2217://HÔTE:PORT ou socket://HÔTE:PORT pour une carte sur une autre machine ; plusieurs -p : mode multiple.</source>
        <translation>The board&apos;s serial port, or rfc2217://HOST:PORT or socket://HOST:PORT for a board on another machine; several -p: gang mode.</translation>
    </message>
</context>
<context>
    <name>link</name>
    <message>
        <source>port %1 déjà utilisé par un autre programme</source>
        <translation>port %1 already in use by another program</translation>
    </message>
    <message>
        <source>port %1 introuvable</source>
        <translation>port %1 not found</translation>
    </message>
    <message>
        <source>accès refusé au port %1 : ajoutez votre compte au groupe dialout (sudo usermod -aG dialout $USER) puis ouvrez une nouvelle session</source>
        <translation>access to port %1 denied: add your account to the dialout group (sudo usermod -aG dialout $USER), then log in again</translation>
    </message>
    <message>
        <source>impossible d&apos;ouvrir le port %1 : %2</source>
        <translation>cannot open port %1: %2</translation>
    </message>
    <message>
        <source>port réseau %1 mal formé : rfc2217://HÔTE:PORT ou socket://HÔTE:PORT attendu</source>
        <translation>malformed network port %1: rfc2217://HOST:PORT or socket://HOST:PORT expected</translation>
    </message>
    <message>
        <source>connexion refusée par %1 : aucun serveur de port série n&apos;y écoute</source>
        <translation>connection refused by %1: no serial port server listens there</translation>
    </message>
    <message>
        <source>hôte %1 inconnu (port %2)</source>
        <translation>unknown host %1 (port %2)</translation>
    </message>
    <message>
        <source>pas de connexion à %1 en quelques secondes : l&apos;hôte ne répond pas</source>
        <translation>no connection to %1 within a few seconds: the host does not answer</translation>
    </message>
    <message>
        <source>réseau injoignable pour %1</source>
        <translation>network unreachable for %1</translation>
    </message>
    <message>
        <source>connexion à %1 coupée pendant l&apos;ouverture</source>
        <translation>connection to %1 cut while opening</translation>
    </message>
    <message>
        <source>impossible de se connecter à %1 : %2</source>
        <translation>cannot connect to %1: %2</translation>
    </message>
    <message>
        <source>connexion perdue avec %1 (%2)</source>
        <translation>connection to %1 lost (%2)</translation>
    </message>
    <message>
        <source>%1 ne règle pas la ligne (pas de COM-PORT-OPTION, RFC 2217) : elle reste à la vitesse configurée sur le serveur</source>
        <translation>%1 does not set the line (no COM-PORT-OPTION, RFC 2217): it stays at the speed set up on the server</translation>
    </message>
    <message>
        <source>%1 garde la ligne à %2 bauds au lieu de %3</source>
        <translation>%1 keeps the line at %2 baud instead of %3</translation>
    </message>
</context>
<context>
    <name>production</name>
    <message>
        <source>« %1 »</source>
        <translation>&apos;%1&apos;</translation>
    </message>
    <message>
        <source>%1 : [%2] %3 : %4</source>
        <translation>%1: [%2] %3: %4</translation>
    </message>
    <message>
        <source>clé manquante</source>
        <translation>key missing</translation>
    </message>
    <message>
        <source>valeur vide</source>
        <translation>empty value</translation>
    </message>
    <message>
        <source>%1 n&apos;est pas un nombre (décimal, 0x hexadécimal ou adresse MAC comme 00:11:22:33:44:55)</source>
        <translation>%1 is not a number (decimal, 0x hexadecimal or a MAC address such as 00:11:22:33:44:55)</translation>
    </message>
    <message>
        <source>%1 n&apos;est pas une adresse de la puce (0x00 à %2)</source>
        <translation>%1 is not an address of the chip (0x00 to %2)</translation>
    </message>
    <message>
        <source>clé inconnue</source>
        <translation>unknown key</translation>
    </message>
    <message>
        <source>%1 n&apos;est pas une longueur de 1 à 8 octets</source>
        <translation>%1 is not a length of 1 to 8 bytes</translation>
    </message>
    <message>
        <source>%1 octet(s) à partir de %2 dépassent la puce (%3 octets)</source>
        <translation>%1 byte(s) from %2 run past the chip (%3 bytes)</translation>
    </message>
    <message>
        <source>codage inconnu %1 (bin-be, bin-le, bcd-be, bcd-le, ascii-dec ou ascii-hex)</source>
        <translation>unknown encoding %1 (bin-be, bin-le, bcd-be, bcd-le, ascii-dec or ascii-hex)</translation>
    </message>
    <message>
        <source>%1 ne tient pas dans %2 octet(s) en %3 (au plus %4)</source>
        <translation>%1 does not fit in %2 byte(s) as %3 (at most %4)</translation>
    </message>
    <message>
        <source>la fin %1 est avant le début %2</source>
        <translation>the end %1 comes before the start %2</translation>
    </message>
    <message>
        <source>le pas doit valoir au moins 1</source>
        <translation>the step must be at least 1</translation>
    </message>
    <message>
        <source>le mot de la somme dépasse la puce (%1 octets)</source>
        <translation>the checksum word runs past the chip (%1 bytes)</translation>
    </message>
    <message>
        <source>la somme porte sur des mots de deux octets : debut doit précéder adresse d&apos;un nombre pair d&apos;octets</source>
        <translation>the checksum covers words of two bytes: debut must come an even number of bytes before adresse</translation>
    </message>
    <message>
        <source>%1 n&apos;est pas un mot de 16 bits</source>
        <translation>%1 is not a 16-bit word</translation>
    </message>
    <message>
        <source>ordre inconnu %1 (le ou be)</source>
        <translation>unknown order %1 (le or be)</translation>
    </message>
    <message>
        <source>%1 : fichier de lot illisible</source>
        <translation>%1: unreadable job file</translation>
    </message>
    <message>
        <source>%1 : ce n&apos;est pas un fichier INI lisible</source>
        <translation>%1: not a readable INI file</translation>
    </message>
    <message>
        <source>clé hors de toute section</source>
        <translation>key outside any section</translation>
    </message>
    <message>
        <source>section manquante</source>
        <translation>section missing</translation>
    </message>
    <message>
        <source>type de puce inconnu %1 (9346, 9356, 9366, 9376, 9386, x16 après le type)</source>
        <translation>unknown chip type %1 (9346, 9356, 9366, 9376, 9386, x16 after the type)</translation>
    </message>
    <message>
        <source>%1 : %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>chevauche [%1] à l&apos;adresse %2</source>
        <translation>overlaps [%1] at address %2</translation>
    </message>
    <message>
        <source>sqlite: attend un nom de fichier</source>
        <translation>sqlite: needs a file name</translation>
    </message>
    <message>
        <source>journal inconnu %1 (sqlite:FICHIER ou postgresql://utilisateur@hôte:port/base)</source>
        <translation>unknown journal %1 (sqlite:FILE or postgresql://user@host:port/base)</translation>
    </message>
    <message>
        <source>adresse PostgreSQL incorrecte %1</source>
        <translation>invalid PostgreSQL address %1</translation>
    </message>
    <message>
        <source>le mot de passe ne se met pas dans le fichier de lot : ~/.pgpass ou PGPASSFILE le donnent</source>
        <translation>the password does not go in the job file: ~/.pgpass or PGPASSFILE give it</translation>
    </message>
    <message>
        <source>port PostgreSQL incorrect %1</source>
        <translation>invalid PostgreSQL port %1</translation>
    </message>
    <message>
        <source>paramètre PostgreSQL refusé %1</source>
        <translation>PostgreSQL setting refused %1</translation>
    </message>
    <message>
        <source>journal %1 : %2</source>
        <translation>journal %1: %2</translation>
    </message>
    <message>
        <source>le pilote SQLite de Qt manque (paquet libqt6sql6-sqlite)</source>
        <translation>Qt&apos;s SQLite driver is missing (package libqt6sql6-sqlite)</translation>
    </message>
    <message>
        <source>le pilote PostgreSQL de Qt manque (paquet libqt6sql6-psql)</source>
        <translation>Qt&apos;s PostgreSQL driver is missing (package libqt6sql6-psql)</translation>
    </message>
    <message>
        <source>journal de version %1 ; ce programme connaît la version %2</source>
        <translation>journal of version %1; this program knows version %2</translation>
    </message>
    <message>
        <source>compteur introuvable</source>
        <translation>counter not found</translation>
    </message>
    <message>
        <source>ligne de la puce introuvable</source>
        <translation>the chip&apos;s row not found</translation>
    </message>
</context>
</TS>
