ln -s .. webInput/docs/up
ln -s a.txt webInput/docs/b-link.txt
