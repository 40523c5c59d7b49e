# git keeps no empty folders: make the empty one the raw copy must recreate.
rm webInput/assets/empty/.keep
