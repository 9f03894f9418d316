A above middle C|20|440
E above that|20|659
Low A|20|220
