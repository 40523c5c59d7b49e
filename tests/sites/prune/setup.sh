rm webInput/assets/empty/.keep webOutput/emptyOld/.keep
ln -s /etc webOutput/etc-link
