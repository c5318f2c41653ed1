/* keyfall_ftmodule.h: the FreeType modules the page's build registers (FT_CONFIG_MODULES_H). */
/* The game opens one TrueType font with its own hinting and draws it anti-aliased: the TrueType
   driver, the SFNT tables under it and the smooth renderer are all it uses, and the modules
   left out of this list stay out of the program. */
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
