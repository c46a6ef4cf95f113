@@NAME@@__top:"@@TOP@@px",
@@NAME@@__wid:"@@WIDTH@@px",
@@NAME@@__hei:"@@HEIGHT@@px",
